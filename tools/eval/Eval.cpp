/*
 * Aligns one recording with its sentence through the speech engine and writes the outcome as
 * tab-separated rows or as a Praat TextGrid. The language selects the dictionary, the database and
 * the code page, and the sentence must already be in that code page when the analysis starts. The
 * analysis fills a Result with times in seconds and labels; both writers only read it, so they can
 * run in either order. After a failed analysis the Result holds no words or phones, and the
 * writers still produce output for it.
 */
#include "tools/eval/Eval.h"

#include <algorithm>
#include <cctype>
#include <iomanip>

#include "platform/ClassicLocale.h"
#include "platform/CodePage.h"

namespace eval {

bool ParseLanguage(const std::string& name, Language& language) {
    std::string code;
    // The cast matters because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    for (char c : name) code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // On an unknown code the caller's language keeps its old value.
    if (code == "en") language = Language::English;
    else if (code == "cmn") language = Language::Mandarin;
    else if (code == "ja") language = Language::Japanese;
    else return false;
    return true;
}

const char* DictionaryFile(Language language) {
    switch (language) {
        case Language::Mandarin: return "QCP_Dictory.txt";
        case Language::Japanese: return "QJP_Dictory.txt";
        default: return "Vamlo-Dictionary.txt";
    }
}

const char* DatabaseFile(Language language) {
    switch (language) {
        case Language::Mandarin: return "ORNU-cdb.hmm";
        case Language::Japanese: return "ORNU-jdb.hmm";
        default: return "ORNU-db.hmm";
    }
}

CString TextForDictionary(Language language, const std::string& utf8) {
    switch (language) {
        case Language::Mandarin: {
            CString traditional;
            // If the mapping fails, the text goes to the Big5 conversion as it came.
            if (!platform::MapChineseCharacters(utf8, platform::ChineseScript::Traditional, traditional))
                traditional = utf8.c_str();
            return platform::Utf8ToCodePage(platform::CP_BIG5, traditional.GetString());
        }
        case Language::Japanese: return platform::Utf8ToCodePage(platform::CP_SHIFT_JIS, utf8);
        default: return platform::Utf8ToCodePage(platform::CP_WINDOWS_1252, utf8);
    }
}

namespace {

// Energy is a power ratio here: 10^(-20/10) = 0.01.
constexpr float kLoudWithin20Db = 0.01f;  // normalised frame energy (1 = the loudest frame)

// Must agree with the code pages in TextForDictionary, since the dictionary's words are decoded
// with it.
UINT CodePage(Language language) {
    switch (language) {
        case Language::Mandarin: return platform::CP_BIG5;
        case Language::Japanese: return platform::CP_SHIFT_JIS;
        default: return platform::CP_WINDOWS_1252;
    }
}

}  // namespace

Result Analyse(const std::string& id, const short* samples, DWORD count, DWORD rate, CPhonemeDB& db,
               CDictionary& dict, Language language, const CString& sentence) {
    Result r;
    r.id = id;
    r.seconds = rate > 0 ? static_cast<double>(count) / rate : 0.0;
    CUtterance utt;
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    // Set after the defaults are filled in, so that they cannot overwrite it.
    options.bRejectByRank = true;
    r.result = utt.AnalyzeUtterance(samples, count, rate, 16, db, sentence.GetString(), dict, options);
    r.alignmentError = utt.GetAlignmentError();
    r.rejected = utt.IsRejected();
    r.avgRank = utt.GetViterbiSummary().GetAvgPerFrameLogProbRank();
    // The codes, rank and length are already stored; words and phones stay empty and energyEndSec
    // stays -1.
    if (r.result != 0) return r;

    const CWaveFrameDef& def = utt.GetWaveFrameDef();
    auto at = [&def](DWORD frame) { return def.FrameBoundarySec(frame); };
    // Testing before decrementing lets the unsigned index reach frame 0 without wrapping, and
    // skips the loop when there are no frames. If frame 79 is the last loud one, the speech ends
    // at boundary 80, the end of that frame.
    for (DWORD i = utt.GetNumFrames(); i-- > 0;) {
        if (utt.GetWaveFrame(i).GetEnergy() >= kLoudWithin20Db) {
            r.energyEndSec = at(i + 1);
            break;
        }
    }
    const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
        const CWordAlignInfo& info = records[i];
        if (!info.IsActualWord() || info.GetWord() == nullptr) continue;
        const CString text = platform::CodePageToUtf8(CodePage(language), info.GetWord()->GetWord().GetString());
        r.words.push_back({at(info.GetWordStartFrame()), at(info.GetWordEndFrame()), text.GetString()});
        // A phone ends where the next begins, so the last one asks for the start at index
        // GetNumPhonemes(), which the engine's accessor has to accept.
        for (DWORD p = 0; p < info.GetNumPhonemes(); ++p)
            r.phones.push_back({at(info.GetPhonemeStartFrame(p)), at(info.GetPhonemeStartFrame(p + 1)),
                                std::string(1, info.GetPhonemes()[static_cast<int>(p)])});
    }
    return r;
}

void WriteRows(std::ostream& out, const Result& result) {
    platform::ClassicLocaleScope classic(out);
    out << std::fixed << std::setprecision(3);
    for (size_t i = 0; i < result.words.size(); ++i)
        out << result.id << "\tword\t" << i << '\t' << result.words[i].label << '\t' << result.words[i].start << '\t'
            << result.words[i].end << '\n';
    for (size_t i = 0; i < result.phones.size(); ++i)
        out << result.id << "\tphone\t" << i << '\t' << result.phones[i].label << '\t' << result.phones[i].start
            << '\t' << result.phones[i].end << '\n';
    out << result.id << "\tresult\t" << result.result << '\t' << result.alignmentError << '\t'
        << (result.rejected ? 1 : 0) << '\t' << result.avgRank << '\t';
    // Positive when the alignment ends after the energy does: 1.250 - 1.200 gives 0.050. The tab
    // is already written, so the column exists even when empty.
    if (!result.words.empty() && result.energyEndSec >= 0.0) out << result.words.back().end - result.energyEndSec;
    out << '\n';
}

namespace {

// Praat text: a double quote is written twice.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Tiles the range from 0 to total without gaps or overlaps. With total 2.0, spans 0.5-1.0 and
// 0.9-1.2 become empty 0-0.5, 0.5-1.0, 1.0-1.2 and empty 1.2-2.0.
void WriteTier(std::ostream& out, int index, const char* name, const std::vector<Interval>& spans, double total) {
    std::vector<Interval> tiled;
    double at = 0.0;
    for (const Interval& span : spans) {
        // Both clamps need ordered bounds, which holds because "at" never passes total.
        const double start = std::clamp(span.start, at, total), end = std::clamp(span.end, start, total);
        if (start > at) tiled.push_back({at, start, ""});
        // Spans left with no length are dropped, so the size written below must count the tiled
        // list, not the spans.
        if (end > start) tiled.push_back({start, end, span.label});
        at = std::max(at, end);
    }
    if (at < total || tiled.empty()) tiled.push_back({at, total, ""});
    out << "    item [" << index << "]:\n        class = \"IntervalTier\"\n        name = \"" << name
        << "\"\n        xmin = 0\n        xmax = " << total << "\n        intervals: size = " << tiled.size() << '\n';
    for (size_t i = 0; i < tiled.size(); ++i)
        out << "        intervals [" << i + 1 << "]:\n            xmin = " << tiled[i].start
            << "\n            xmax = " << tiled[i].end << "\n            text = " << Quoted(tiled[i].label) << '\n';
}

}  // namespace

void WriteTextGrid(std::ostream& out, const Result& result) {
    platform::ClassicLocaleScope classic(out);
    out << std::setprecision(10);
    // Keeps the tiers longer than zero even for an empty recording.
    const double total = std::max(result.seconds, 0.001);
    out << "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n\nxmin = 0\nxmax = " << total
        << "\ntiers? <exists>\nsize = 2\nitem []:\n";
    WriteTier(out, 1, "words", result.words, total);
    WriteTier(out, 2, "phones", result.phones, total);
}

}  // namespace eval
