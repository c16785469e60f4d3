/*
 * Stateless helpers for the engine: they scramble text, probe for files, recognise two-byte
 * punctuation, keep strings whole in token files, judge loudness and compute statistics. What they
 * share is constant tables: both punctuation tests go through one pair search, and the language
 * conversions use one list of names in both directions. The number forms of Decode format their
 * value and hand it to the text form, and correlation takes its means from average, which rests on
 * summation.
 */
#include "engine/frontend/VamloEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/Dictionary/DictionaryText.h"
#include "platform/MessageBox.h"

namespace {

// Two-byte punctuation, first byte then second byte, zero-terminated.
const char kBig5Puncts[] =
    "\xA1\x41\xA1\x42\xA1\x43\xA1\x44\xA1\x47\xA1\x46\xA1\x4B\xA1\xA8\xA1\xA6\xA1\xFE"
    "\xA2\x40\xA1\x48\xA1\x49\xA1\x58\xA1\xD0\xA1\xC4\xA1\xCF\xA1\xD7\xA1\xAF\xA1\xAE"
    "\xA1\x73\xA2\x48\xA2\x43\xA1\xAD\xA2\x49\xA1\xD5\xA1\xD6\xA1\x5D\xA1\x5E\xA1\x65"
    "\xA1\x66\xA1\x61\xA1\x62\xA1\x55\xA1\x69\xA1\x6A\xA1\x79\xA1\x7A\xA1\x75\xA1\x76"
    "\xA1\x6D\xA1\x6E\xA1\x71\xA1\x72\xA2\x44\xA1\xE3";

// Same layout as the table above, but the closing zero is written out because a brace list, unlike
// a string literal, gets none by itself.
const unsigned char kShiftJISPuncts[] = {
    0x81, 0x43, 0x81, 0x41, 0x81, 0x42, 0x81, 0x44, 0x81, 0x46, 0x81, 0x47, 0x81, 0x63, 0x81,
    0x68, 0x81, 0x66, 0x81, 0x5E, 0x81, 0x5F, 0x81, 0x48, 0x81, 0x49, 0x81, 0x7C, 0x81, 0x51,
    0x81, 0x7B, 0x81, 0x81, 0x81, 0x96, 0x81, 0x95, 0x81, 0x93, 0x81, 0x90, 0x81, 0x94, 0x81,
    0x97, 0x81, 0x83, 0x81, 0x84, 0x81, 0x69, 0x81, 0x6A, 0x81, 0x6B, 0x81, 0x6C, 0x81, 0x6F,
    0x81, 0x70, 0x81, 0x62, 0x81, 0x79, 0x81, 0x7A, 0x81, 0x77, 0x81, 0x78, 0x81, 0x75, 0x81,
    0x76, 0x81, 0x73, 0x81, 0x74, 0x81, 0x71, 0x81, 0x72, 0x81, 0x8F, 0x81, 0x60, 0x00};

// Walks the table pair by pair, so a match cannot straddle two entries. The zero that ends the
// table also means that p at the end of its text matches nothing.
template <typename Byte>
bool InTable(const Byte* table, const Byte* p) {
    if (p == nullptr) return false;
    for (const Byte* t = table; t[0] != 0; t += 2)
        if (p[0] == t[0] && p[1] == t[1]) return true;  // p[1] is read only after p[0] matched
    return false;
}

// Indexed by LanguageType, so the order must follow the enum values 0 to 4.
const char* const kLanguageTexts[] = {"LANG_UNKNOWN", "LANG_EN", "LANG_TW", "LANG_CN", "LANG_JP"};

}  // namespace

CString CVamloEngine::Decode(const CString& text, int key) {
    const char k = static_cast<char>(key & 0xFF);
    CString result(text);
    // XOR with the same byte twice restores the text, which is why one call does both jobs. With
    // key 0x101 only 0x01 counts: 'A' (0x41) becomes '@' (0x40) and back.
    for (char& c : result.str()) c = static_cast<char>(c ^ k);
    return result;
}

CString CVamloEngine::Decode(const int& value, int key) {
    CString text;
    text.Format("%d", value);
    return Decode(text, key);
}

CString CVamloEngine::Decode(const double& value, int key) {
    CString text;
    // Six decimals are kept, so 0.5 is scrambled as "5.000000e-01" and further digits are lost.
    text.Format("%e", value);
    return Decode(text, key);
}

bool CVamloEngine::FileAlreadyExists(const char* pszPath, unsigned nTries) {
    if (pszPath == nullptr) return false;
    for (unsigned i = 0; i < nTries; ++i) {
        if (FILE* f = std::fopen(pszPath, "rb")) {
            std::fclose(f);
            return true;
        }
        // The wait follows each failed attempt, the last included: three failures block the
        // calling thread for about 300 ms. With nTries 0 the answer is false at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

const char* CVamloEngine::GetBig5Puncts() { return kBig5Puncts; }

const unsigned char* CVamloEngine::GetShiftJISPuncts() { return kShiftJISPuncts; }

bool CVamloEngine::IsBig5Punct(const char* p) { return InTable(kBig5Puncts, p); }

bool CVamloEngine::IsBig5WhiteSpace(const char* p) {
    // Where char is signed, 0xA1 reads as a negative number and would not equal the constant
    // without the cast.
    return p != nullptr && static_cast<unsigned char>(p[0]) == 0xA1 && p[1] == 0x40;
}

bool CVamloEngine::IsShiftJISPunct(const unsigned char* p) { return InTable(kShiftJISPuncts, p); }

bool CVamloEngine::IsShiftJISWhiteSpace(const unsigned char* p) {
    return p != nullptr && p[0] == 0x81 && p[1] == 0x40;
}

CString CVamloEngine::GetShortString(const char* pszText, int nMaxLength) {
    CString text(pszText);
    if (text.GetLength() <= nMaxLength) return text;
    // About a third of the limit comes from the start and two thirds from the end, both rounded to
    // even counts so that a text made up of two-byte characters is not cut inside one. For a limit
    // of 20 that is 6 and 12 bytes.
    int nLeft = ((nMaxLength / 3) + 1) / 2 * 2;
    int nRight = ((2 * nMaxLength / 3) - 1) / 2 * 2;
    return text.Left(nLeft) + "..." + text.Right(nRight);
}

double CVamloEngine::Interpolate(double x0, double y0, double x1, double y1, double x) {
    // Equal x values would divide by zero. Nothing clamps x, so a point outside the two ends is
    // extrapolated; from (0, 10) to (4, 20), x = 1 gives 12.5.
    if (x0 == x1) return y0;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

CString CVamloEngine::LanguageTypeToString(LanguageType type) {
    int i = static_cast<int>(type);
    // A value outside the enum, perhaps cast from a number, falls back to the unknown entry
    // instead of indexing past the table.
    return kLanguageTexts[(i >= LANG_EN && i <= LANG_JP) ? i : LANG_UNKNOWN];
}

CVamloEngine::LanguageType CVamloEngine::StringToLanguageType(CString text) {
    for (int i = LANG_EN; i <= LANG_JP; ++i)
        if (text == kLanguageTexts[i]) return static_cast<LanguageType>(i);
    return LANG_UNKNOWN;
}

void CVamloEngine::ReadCString(std::istream& in, CString& text) {
    std::string token;
    // An overlong token is dropped whole, not shortened, and the fail bit lets the caller's stream
    // check notice it.
    if (dictext::ReadToken(in, token, kMaxTokenBytes) && token.size() > kMaxTokenBytes) {
        in.setstate(std::ios::failbit);
        token.clear();
    }
    text = token;
}

void CVamloEngine::RemoveWhiteSpaceInString(CString& text) {
    if (text.IsEmpty()) {
        // An empty string would write no token at all, and a reader would then take the following
        // field in its place.
        text = '\\';
        return;
    }
    text.Replace(' ', '|');
    text.Replace('\t', '#');
}

void CVamloEngine::RestoreWhiteSpaceInString(CString& text) {
    // Only a text that is exactly one backslash stands for empty; a backslash within a longer text
    // is kept.
    if (text == "\\") {
        text.Empty();
        return;
    }
    text.Replace('|', ' ');
    text.Replace('#', '\t');
}

void CVamloEngine::ShowEngineErrorBox(const char* pszMessage, const char* pszFile, int nLine) {
    CString text;
    text.Format("VESSA ENGINE ERROR: %s!\n\nERROR IN FILE: %s\nERROR AT LINE: %d",
                pszMessage ? pszMessage : "ERROR", pszFile ? pszFile : "", nLine);
    text += "\n\nPlease report the above error to the Vamlo Vessa Engine Team. Thank you.";
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

void CVamloEngine::SortString(CString& text) {
    std::string& s = text.str();
    size_t end = s.size();
    // Bubble sort that shrinks its range: everything from the last swap onwards is already in
    // place. "cab" becomes "abc" in the first pass, and the second makes no swap, which sets end
    // to 0 and stops the loop.
    while (end > 1) {
        size_t lastSwap = 0;
        for (size_t i = 1; i < end; ++i) {
            // Bytes compare as signed on every platform, so those of 0x80 and above sort before
            // ASCII.
            if (static_cast<signed char>(s[i - 1]) > static_cast<signed char>(s[i])) {
                std::swap(s[i - 1], s[i]);
                lastSwap = i;
            }
        }
        end = lastSwap;
    }
}

VML_UttVolumeType CheckUttVolume(const short* pSamples, DWORD nSamples, double dLevel, bool& bEnhance) {
    constexpr DWORD kWindow = 1000;
    constexpr int kClipLevel = 29490;
    constexpr double kClipFraction = 0.1;
    bEnhance = false;
    // This test comes before the null test, so an empty recording is normal even with a null
    // pointer.
    if (nSamples == 0) return VML_UTT_VOLUME_NORMAL;
    if (pSamples == nullptr) return VML_UTT_VOLUME_INVALID;

    int nPeak = 0;
    double dMaxMean = 0.0;
    int nClipWindows = 0;
    for (DWORD start = 0; start < nSamples; start += kWindow) {
        DWORD len = std::min(kWindow, nSamples - start);
        double dSum = 0.0;
        DWORD nClipped = 0;
        for (DWORD i = start; i < start + len; ++i) {
            // Widened to int first, because the magnitude of -32768 does not fit in a short.
            int a = std::abs(static_cast<int>(pSamples[i]));
            if (a > nPeak) nPeak = a;
            dSum += a;
            if (a >= kClipLevel) ++nClipped;
        }
        double dMean = dSum / len;
        if (dMean > dMaxMean) dMaxMean = dMean;
        // A full window counts as clipped from 101 samples at or above the clip level. The last
        // window may be shorter, so the share is taken of its real length.
        if (static_cast<double>(nClipped) / len > kClipFraction) ++nClipWindows;
    }
    // Clipping is judged first and needs at least three such windows, so one or two loud bursts do
    // not condemn a recording.
    if (nClipWindows > 2) return VML_UTT_VOLUME_TOO_HIGH;
    // A loudest window mean of 1500 is enough alone; from 700 up to that, the peak must reach
    // 2500. A mean of 900 with a peak of 2000 is too low, with a peak of 3000 normal.
    if (dMaxMean >= 700.0 && (dMaxMean >= 1500.0 || nPeak >= 2500)) return VML_UTT_VOLUME_NORMAL;
    // Reached only for a too-quiet recording; the other verdicts leave the flag false.
    bEnhance = dLevel > 500.0;
    return VML_UTT_VOLUME_TOO_LOW;
}

double ComputeSampleMean(const short* pSamples, DWORD nSamples) {
    if (nSamples == 0 || pSamples == nullptr) return 0.0;
    double dSum = 0.0;
    for (DWORD i = 0; i < nSamples; ++i) dSum += pSamples[i];
    // Both the mean and the result lose their fraction. Samples 10, 20 and 33 have mean 21,
    // deviations 11, 1 and 12, and so give 8.
    auto mean = static_cast<short>(dSum / nSamples);
    double dDev = 0.0;
    for (DWORD i = 0; i < nSamples; ++i) dDev += std::abs(static_cast<int>(pSamples[i]) - mean);
    return static_cast<short>(dDev / nSamples);
}

const char* _TCSINC(const char* p) {
    if (p == nullptr) return nullptr;
    return p + (static_cast<unsigned char>(*p) >= 0x80 ? 2 : 1);
}

CString ConvertGenderTypeToString(GenderType type) {
    switch (type) {
        case GENDER_FEMALE:
            return "female";
        case GENDER_MALE:
            return "male";
        default:
            return "unknown gender";
    }
}

GenderType ConvertStringToGenderType(const char* pszText) {
    if (pszText == nullptr) return GENDER_UNKNOWN;
    CString text(pszText);
    text.MakeLower();
    if (text == "female") return GENDER_FEMALE;
    if (text == "male") return GENDER_MALE;
    return GENDER_UNKNOWN;
}

double summation(const double* x, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i];
    return sum;
}

double average(const double* x, int n) { return n == 0 ? 0.0 : summation(x, n) / n; }

// Population form: divides by n, not n - 1, and relies on the caller to pass the mean of the same
// values. {1, 3} with mean 2 gives 1.
double stdev(const double* x, int n, double mean) {
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += (x[i] - mean) * (x[i] - mean);
    return std::sqrt(sum / n);
}

double correlation(const double* a, const double* b, int n) {
    double ma = average(a, n), mb = average(b, n);
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (int i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // A constant series has no spread and would divide by zero; it counts as uncorrelated. An
    // empty input ends here too.
    if (saa == 0.0 || sbb == 0.0) return 0.0;
    return sab / std::sqrt(saa * sbb);
}

double distance(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

double maximum(const double* x, int n, int& index) {
    double best = 1.1754943508222875e-38;
    for (int i = 0; i < n; ++i)
        if (x[i] > best) best = x[i], index = i;
    return best;
}

double minimum(const double* x, int n, int& index) {
    double best = 3.4028234663852886e38;
    for (int i = 0; i < n; ++i)
        if (x[i] < best) best = x[i], index = i;
    return best;
}

// Each position adds to exactly one counter, so the four sum to n when n is not negative.
void hitrate(const bool* a, const bool* b, int n, int& both, int& aOnly, int& bOnly, int& neither) {
    both = aOnly = bOnly = neither = 0;
    for (int i = 0; i < n; ++i) {
        if (a[i] && b[i])
            ++both;
        else if (a[i])
            ++aOnly;
        else if (b[i])
            ++bOnly;
        else
            ++neither;
    }
}

void double2float(const double* in, int n, float* out) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

void float2double(const float* in, int n, double* out) {
    for (int i = 0; i < n; ++i) out[i] = in[i];
}
