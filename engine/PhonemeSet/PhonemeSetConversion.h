// Conversion of phoneme strings between sets. A conversion function writes the
// converted string and one operation record per step (how many source phonemes
// became how many target phonemes), so that per-phoneme data such as start frames
// and scores can follow the converted string. The string functions convert a whole
// string character by character and keep no records.
#pragma once

#include <cstdint>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CPhonemeSetConversionOp {
public:
    enum PS_OpType : std::int32_t { PS_OP_COPY = 0, PS_OP_SUBSTITUTION = 1 };

    CPhonemeSetConversionOp() = default;
    CPhonemeSetConversionOp(const CPhonemeSetConversionOp&) = default;
    CPhonemeSetConversionOp& operator=(const CPhonemeSetConversionOp&) = default;
    virtual ~CPhonemeSetConversionOp();

    void SetNoOp() { SetOp(PS_OP_COPY, 0, 0); }
    void SetCopyOp(DWORD n) { SetOp(PS_OP_COPY, n, n); }
    void SetSubOp(DWORD consumed, DWORD produced) { SetOp(PS_OP_SUBSTITUTION, consumed, produced); }

    PS_OpType GetOpType() const { return m_type; }
    DWORD GetNumPhonemesConsumed() const { return m_consumed; }
    DWORD GetNumPhonemesProduced() const { return m_produced; }

private:
    void SetOp(PS_OpType type, DWORD consumed, DWORD produced) {
        m_type = type;
        m_consumed = consumed;
        m_produced = produced;
    }

    PS_OpType m_type = PS_OP_COPY;
    DWORD m_consumed = 0;
    DWORD m_produced = 0;
};

// Converts source into target (emptied first) and, when ops is not null, writes one
// record per step into ops. Returns the number of records, or -1 when the source cannot
// be converted. No function writes more records than the source has characters, except
// that ConvertIdentity writes one record for an empty source too.
using PhonemeSetConvertFunc = int (*)(const CString& source, CString& target, CPhonemeSetConversionOp* ops);

// The conversion function from one set to another; null when the pair has none.
PhonemeSetConvertFunc GetPhonemeSetConvertFunc(PhonemeSetType from, PhonemeSetType to);

int ConvertIdentity(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertQEPToKK(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertQEP3ToKK(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertQEP4ToKK(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertQEPToDJ(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertQEP3ToDJ(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertQEP4ToDJ(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertKKToQEP(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertKKToQEP3(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertKKToQEP4(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
// One QCP syllable (initial and final, or "#" and final) to its display codes.
int ConvertQCPToBPMF(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
int ConvertQCPToPinyin(const CString& source, CString& target, CPhonemeSetConversionOp* ops);
// One QJP syllable of one to four phonemes to romaji.
int ConvertQJPToRomaji(const CString& source, CString& target, CPhonemeSetConversionOp* ops);

// Whole-string conversions. A character a function does not know becomes "X" ("?" for
// romaji); the QEP, QEP3, DJ and KK functions also log it.
CString ConvertFromQEPToVamloDJEncoding(const CString& source);
CString ConvertFromQEP3ToVamloDJEncoding(const CString& source);
CString ConvertFromQEP4ToVamloDJEncoding(const CString& source);
CString ConvertFromQEPToVamloKKEncoding(const CString& source);
CString ConvertFromQEP3ToVamloKKEncoding(const CString& source);
CString ConvertFromQEP4ToVamloKKEncoding(const CString& source);
CString ConvertFromQEPToTalmerEncoding(const CString& source);
CString ConvertFromQEP3ToTalmerEncoding(const CString& source);
CString ConvertFromVamloDJEncodingToQEP(const CString& source);
CString ConvertFromVamloDJEncodingToQEP3(const CString& source);
CString ConvertFromVamloDJEncodingToQEP4(const CString& source);
CString ConvertFromVamloKKEncodingToQEP(const CString& source);
CString ConvertFromVamloKKEncodingToQEP3(const CString& source);
CString ConvertFromVamloKKEncodingToQEP4(const CString& source);
CString ConvertFromQJPToVamloRomajiEncoding(const CString& source);
