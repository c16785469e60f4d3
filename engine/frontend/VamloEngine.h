// CVamloEngine: the engine's static utilities (version, the line scrambler of
// the model files, double-byte punctuation tables, language texts, the engine
// error box, white-space protection for token files, small statistics), and
// the free helpers beside it.
#pragma once

#include <istream>

#include "platform/CString.h"
#include "platform/Types.h"

// Verdict of CheckUttVolume.
enum VML_UttVolumeType {
    VML_UTT_VOLUME_INVALID = 0,
    VML_UTT_VOLUME_NORMAL = 1,
    VML_UTT_VOLUME_TOO_LOW = 2,
    VML_UTT_VOLUME_TOO_HIGH = 3,
    VML_UTT_VOLUME_BAD_QUALITY = 4,  // part of the type; never returned
};

// Gender of a teacher record.
enum GenderType { GENDER_FEMALE = 0, GENDER_MALE = 1, GENDER_UNKNOWN = 2 };

class CVamloEngine {
public:
    enum LanguageType { LANG_UNKNOWN = 0, LANG_EN = 1, LANG_TW = 2, LANG_CN = 3, LANG_JP = 4 };

    CVamloEngine() = default;
    CVamloEngine& operator=(const CVamloEngine&) { return *this; }

    static int GetVersion() { return 55; }

    // Scrambles or unscrambles (the same call) a line with the key's low byte.
    static CString Decode(const CString& text, int key);
    static CString Decode(const int& value, int key);
    static CString Decode(const double& value, int key);

    // True when the file could be opened for reading within nTries attempts
    // (100 ms apart).
    static bool FileAlreadyExists(const char* pszPath, unsigned nTries);

    static const char* GetBig5Puncts();
    static const unsigned char* GetShiftJISPuncts();
    static bool IsBig5Punct(const char* p);
    static bool IsBig5WhiteSpace(const char* p);
    static bool IsShiftJISPunct(const unsigned char* p);
    static bool IsShiftJISWhiteSpace(const unsigned char* p);

    // The text, or its start and end joined by "..." when longer than nMaxLength.
    static CString GetShortString(const char* pszText, int nMaxLength);

    static double Interpolate(double x0, double y0, double x1, double y1, double x);

    static CString LanguageTypeToString(LanguageType type);
    static LanguageType StringToLanguageType(CString text);

    // Reads one white-space-delimited token. A token longer than kMaxTokenBytes (far more than a
    // sentence has) is consumed and fails the stream, leaving text empty; so does a missing one.
    static void ReadCString(std::istream& in, CString& text);
    static constexpr size_t kMaxTokenBytes = 64 * 1024;

    // Blanks become "|", tabs "#" and the empty string "\" so the string stays
    // one token of a white-space-separated file; Restore undoes it.
    static void RemoveWhiteSpaceInString(CString& text);
    static void RestoreWhiteSpaceInString(CString& text);

    // Shows the engine's error box for a fatal configuration error. Returns
    // when the box is closed (at once when nobody can see it).
    static void ShowEngineErrorBox(const char* pszMessage, const char* pszFile, int nLine);

    static void SortString(CString& text);
};

// Loudness verdict of a recording; sets bEnhance when a too-quiet recording
// should be enhanced.
VML_UttVolumeType CheckUttVolume(const short* pSamples, DWORD nSamples, double dLevel, bool& bEnhance);
// Mean magnitude of the samples about their mean (background noise).
double ComputeSampleMean(const short* pSamples, DWORD nSamples);

// Steps over one character: two bytes for any byte of 0x80 or above.
const char* _TCSINC(const char* p);
inline char* _TCSINC(char* p) { return const_cast<char*>(_TCSINC(static_cast<const char*>(p))); }

CString ConvertGenderTypeToString(GenderType type);
GenderType ConvertStringToGenderType(const char* pszText);

double average(const double* x, int n);
double summation(const double* x, int n);
double stdev(const double* x, int n, double mean);
double correlation(const double* a, const double* b, int n);
double distance(const double* a, const double* b, int n);
double maximum(const double* x, int n, int& index);
double minimum(const double* x, int n, int& index);
void hitrate(const bool* a, const bool* b, int n, int& both, int& aOnly, int& bOnly, int& neither);
void double2float(const double* in, int n, float* out);
void float2double(const float* in, int n, double* out);
