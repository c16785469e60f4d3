// kelo-tone-figure: plausibility figures for Mandarin tone recognition and tone matching on real
// speech.
//
//   kelo-tone-figure <mandarin-words folder> <QCP dictionary> <QCP database> [count [pinyin list [skip [dump [half]]]]]
//
// Takes the first `count` (default 300) words of the folder's words.tsv whose characters each have
// one pronunciation, of one syllable, in the dictionary (its tone is that syllable's dictionary
// tone), decodes each recording with sox (22,050 Hz, 16-bit mono) and analyses it as a reference (forced alignment,
// pitch, tone recognition, and the tone rules, which match every syllable against the five tones).
// Printed: how many voiced finals got no piece (expected 0); per dictionary tone of the
// one-character words the share of rising steps inside the pieces (tone 2 should rise more than
// tone 4); over all syllables the share whose dictionary tone, and whose expected tone after the
// rules (third-tone sandhi), matches with a score of 76 or more; and the confusion table of
// dictionary tone against best-matching tone of 1 to 4 (the highest score, the lower tone on ties;
// also the share whose dictionary tone ties for the highest);
// per dictionary tone the result codes of its own matcher and of the tone-3 matcher. A third tone
// before another third tone inside the word is said rising by a native speaker (the engine's
// sandhi tone): it is expected as tone 2 and has its own row ("3 before 3, expected 2"), so the
// tone-3 row holds only the third tones said as third tones; the "dictionary tone" of the 76 share,
// the table and the result codes is the tone so expected.
// A word whose analysis gives another number of syllables than characters counts as failed. Not a
// pass mark. With a pinyin list path, every analysed one-character word also gets a line
// "id<TAB>pinyin with its tone digit<TAB>word (UTF-8, traditional)" there, for
// tools/tones/tone-self-check.sh ("-" for none). With skip, the first `skip` words that would be taken are
// passed over (words a rule was chosen on stay out of its figures). With a dump path, every syllable
// gets a line there (tab-separated, "-" for none): id, syllable index, syllables of the word,
// dictionary tone, expected tone, syllable start and end frame, final start frame (as aligned), the
// initial's QCP code directly followed by the normalisation range in Hz, the tone pitch of every
// frame from 5 before the syllable to 5 after it (joined by ","), the pieces (start:end:start
// pitch:last pitch:slope, joined by ","), score/result of tones 1 to 4, and the tone-3 range (start
// pitch:lowest pitch:last pitch:first piece:fall end:rise end). With half "even" or "odd", only the
// words of that place (0, 2, 4 ... or 1, 3, 5 ...) among those that would be taken after the skip
// are used: one half to choose a rule on, the other to measure it ("-" for all).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/Wave.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/PhonemeSet/PhonemeSetConversion.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/StandardFrame.h"
#include "platform/CodePage.h"

extern char** environ;

namespace {

// sox <ogg> -r <the standard rate> -c 1 -b 16 <wav>, run without a shell.
bool Decode(const std::string& ogg, const std::string& wav) {
    std::vector<std::string> args{"sox", "-q", ogg, "-r", std::to_string(kStandardRateHz), "-c", "1", "-b",
                                  std::to_string(kStandardBitsPerSample), wav};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ToneCounts {
    long rising = 0, steps = 0, words = 0;
};

constexpr int kGoodMatchScore = 76;

// The dictionary entries of a Big5 text (markers skipped), or none when the text holds an unknown
// word or an entry with more than one pronunciation; `capacity` entries at most.
std::vector<const CWord*> SingleReadingEntries(const CDictionary& dict, const CString& big5, unsigned capacity) {
    CWordsLookedup lookup;
    lookup.Init(capacity);
    std::vector<CString> texts(capacity);
    if (dict.LookupSentence(big5, lookup, texts.data(), capacity) == 0) return {};
    std::vector<const CWord*> entries;
    for (unsigned i = 0; i < lookup.GetNumWordsLookedup(); ++i) {
        if (lookup.GetWordType(i) == CWordsLookedup::WORD_UNKNOWN) return {};
        if (lookup.GetWordType(i) != CWordsLookedup::WORD_KNOWN) continue;  // a marker
        const CWord* entry = lookup[i].GetWordPointer();
        if (entry == nullptr || entry->GetNumPronunciations() != 1) return {};
        entries.push_back(entry);
    }
    return entries;
}

// The tone of each character's one reading (a one-syllable reading with a tone digit); empty when
// a character has another number of readings or syllables.
std::vector<int> CharacterTones(const CDictionary& dict, const CString& big5) {
    std::vector<int> tones;
    for (int i = 0; i + 1 < big5.GetLength(); i += 2) {
        const std::vector<const CWord*> entries = SingleReadingEntries(dict, CString(big5.GetString() + i, 2), 4);
        if (entries.size() != 1 || entries[0]->GetWordInfo(0).GetNumSyllables() != 1) return {};
        const char digit = entries[0]->GetWordInfo(0).GetStress()[0];
        if (digit < '0' || digit > '4') return {};
        tones.push_back(digit - '0');
    }
    return tones;
}

// The ASCII pinyin of a QCP syllable (no tone); empty when a phoneme has no pinyin.
std::string Pinyin(const CString& qcp) {
    CString codes;
    const CPhonemeSet* set = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_PINYIN);
    if (set == nullptr || ConvertQCPToPinyin(qcp, codes, nullptr) < 0) return {};
    std::string text;
    for (int i = 0; i < codes.GetLength(); ++i) {
        const CString part = set->PhonemeToString(codes[i]);
        if (part.IsEmpty() || part == "?") return {};
        text += part.GetString();
    }
    return text;
}

// The rows of the tables: dictionary tones 0 to 4, then the third tones before a third tone.
constexpr int kSandhiRow = 5;
constexpr int kRows = 6;

std::string RowName(int row) { return row == kSandhiRow ? "3 before 3, expected 2" : "tone " + std::to_string(row); }

struct MatchCounts {
    long syllables = 0, lexicalGood = 0, expectedGood = 0, expectedSyllables = 0;
    long confusion[kRows][5] = {};  // row x best-matching tone
    long scoreSum[kRows][5] = {};   // row x tone: summed scores
    long perTone[kRows] = {};       // syllables per row
    long amongBest[kRows] = {};     // syllables whose expected tone scores as high as any of 1 to 4
    std::map<int, long> ownResults[kRows];    // row: result codes of the expected tone's matcher
    std::map<int, long> tone3Results[kRows];  // row: result codes of the tone-3 matcher
};

// `lexical` is the dictionary tone, `said` the tone a native speaker says for it here (sandhi).
void CountMatches(const CToneInformation& info, int lexical, int said, MatchCounts& counts) {
    const int row = said != lexical ? kSandhiRow : lexical;
    // Tone 0 is left out: matched against itself a syllable's slope equals the teacher's, so its
    // tone-0 score is 100 whenever it has pieces.
    int best = 1;
    for (int t = 2; t <= 4; ++t)
        if (info.GetMatchToneInfo(t)->m_nScore > info.GetMatchToneInfo(best)->m_nScore) best = t;
    ++counts.syllables;
    ++counts.confusion[row][best];
    if (info.GetMatchToneInfo(said)->m_nScore == info.GetMatchToneInfo(best)->m_nScore) ++counts.amongBest[row];
    ++counts.perTone[row];
    for (int t = 0; t <= 4; ++t) counts.scoreSum[row][t] += info.GetMatchToneInfo(t)->m_nScore;
    ++counts.ownResults[row][info.GetMatchToneInfo(said)->m_nReason];
    ++counts.tone3Results[row][info.GetMatchToneInfo(3)->m_nReason];
    if (info.GetMatchToneInfo(said)->m_nScore >= kGoodMatchScore) ++counts.lexicalGood;
    const CMatchPitchWithToneInfo* expected = info.GetMatchToneInfo(info.GetExpectedTone());
    if (expected == nullptr) return;
    ++counts.expectedSyllables;
    if (expected->m_nScore >= kGoodMatchScore) ++counts.expectedGood;
}

// One syllable's line of the dump (see the top of the file).
void DumpSyllable(std::ostream& out, const std::string& id, size_t index, size_t count, int tone, CUtterance& utt,
                  const CWordAlignInfo& record, const CToneInformation& info) {
    const long first = static_cast<long>(info.GetSylStartFrame()), end = static_cast<long>(info.GetSylEndFrame());
    // The syllable's place in its own record (a word may be looked up as several records).
    const auto inRecord = static_cast<unsigned>(&info - record.GetWordToneInfo().data());
    const CWordInfo* reading = record.GetSelectedWordInfo();
    const unsigned initial = reading == nullptr ? 0 : reading->GetSyllableStartPhoneme(inRecord);
    const long finalStart = reading == nullptr ? -1 : static_cast<long>(record.GetPhonemeStartFrame(initial + 1));
    const char initialPhoneme = reading == nullptr ? '?' : reading->GetPhonemes()[static_cast<int>(initial)];
    out << id << '\t' << index << '\t' << count << '\t' << tone << '\t' << info.GetExpectedTone() << '\t' << first
        << '\t' << end << '\t' << finalStart << '\t' << initialPhoneme << utt.GetMinFramePitchForToneNorm() << '-'
        << utt.GetMaxFramePitchForToneNorm() << '\t';
    const long frames = static_cast<long>(utt.GetNumFrames());
    for (long f = std::max(0L, first - 5); f < std::min(frames, end + 5); ++f)
        out << (f > std::max(0L, first - 5) ? "," : "") << utt.GetWaveFrame(static_cast<DWORD>(f)).GetTonePitch();
    out << '\t';
    for (int i = 0; i < info.GetNumSegments(); ++i) {
        const CToneSegmentInformation& s = info.GetSegmentInfo(i);
        out << (i > 0 ? "," : "") << s.GetSegmentStartFrame() << ':' << s.GetSegmentEndFrame() << ':'
            << s.GetStartPitch() << ':' << s.GetLastPitch() << ':' << s.GetAvgSlope();
    }
    if (info.GetNumSegments() == 0) out << '-';
    for (int t = 1; t <= 4; ++t)
        out << '\t' << info.GetMatchToneInfo(t)->m_nScore << '/' << info.GetMatchToneInfo(t)->m_nReason;
    const CMatchPitchWithTone3Info& dip = info.GetMatchTone3Info();
    out << '\t' << dip.m_nStartPitch << ':' << dip.m_nMinGoodSegPitch << ':' << dip.m_nLastPitch << ':'
        << dip.m_nFirstGoodSegment << ':' << dip.m_nFallEnd << ':' << dip.m_nRiseEnd << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: kelo-tone-figure <mandarin-words folder> <QCP dictionary> <QCP database> "
                     "[count [pinyin list [skip [dump [even|odd]]]]]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int wanted = argc > 4 ? std::max(1, std::atoi(argv[4])) : 300;
    int skip = argc > 6 ? std::max(0, std::atoi(argv[6])) : 0;
    const std::string half = argc > 8 ? argv[8] : "-";
    if (half != "-" && half != "even" && half != "odd") {
        std::cerr << "half must be even, odd or -\n";
        return 2;
    }
    long place = 0;  // of the words taken after the skip, for the half
    // An optional output file: argument `index` when given and not "-".
    auto openOptional = [&](int index, std::ofstream& out) {
        if (argc <= index || std::string(argv[index]) == "-") return true;
        out.open(argv[index]);
        if (!out) std::cerr << "cannot write " << argv[index] << '\n';
        return static_cast<bool>(out);
    };
    std::ofstream pinyinList, dump;
    if (!openOptional(5, pinyinList) || !openOptional(7, dump)) return 1;
    CDictionary dict;
    CPhonemeDB db;
    if (dict.LoadFromFile(argv[2]) != 0 || db.LoadFromFile(argv[3]) != 0) {
        std::cerr << "cannot load the dictionary or the database\n";
        return 1;
    }
    std::ifstream list(folder / "words.tsv");
    // One file per run, so that runs side by side do not overwrite each other's recording.
    const std::string wav =
        (std::filesystem::temp_directory_path() / ("kelo-tone-figure-" + std::to_string(getpid()) + ".wav")).string();
    ToneCounts tones[5];
    MatchCounts matches;
    int used = 0, voicedFinals = 0, finalsWithoutPieces = 0, failed = 0;
    std::string line;
    while (used < wanted && std::getline(list, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string id = line.substr(0, tab);
        std::string word = line.substr(tab + 1);
        if (!word.empty() && word.back() == '\r') word.pop_back();
        CString traditional;
        platform::MapChineseCharacters(word, platform::ChineseScript::Traditional, traditional);
        const CString big5 = platform::Utf8ToCodePage(platform::CP_BIG5, traditional.str());
        if (big5.IsEmpty() || big5.GetLength() % 2 != 0 || big5.Find('?') >= 0) continue;
        const std::vector<int> characterTones = CharacterTones(dict, big5);
        if (characterTones.empty()) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        const bool evenPlace = place++ % 2 == 0;
        if ((half == "even" && !evenPlace) || (half == "odd" && evenPlace)) continue;
        // One-character words of an initial and a final give the pieces and rising steps.
        const bool oneCharacter = characterTones.size() == 1 &&
                                  SingleReadingEntries(dict, big5, 4)[0]->GetWordInfo(0).GetPhonemes().GetLength() == 2;

        if (!Decode((folder / "audio" / (id + ".ogg")).string(), wav)) {
            ++failed;
            continue;
        }
        CWave wave;
        wave.Load(wav.c_str());
        const short* samples = reinterpret_cast<const short*>(wave.GetBuffer());
        const DWORD count = static_cast<DWORD>(wave.GetNumSamples() / 2);
        CUtterance utt;
        if (samples == nullptr ||
            utt.AnalyzeUtterance(samples, count, kStandardRateHz, kStandardBitsPerSample, db, big5.GetString(), dict,
                                 false, false, false) != 0) {
            ++failed;
            continue;
        }
        // The syllables in order, one per character.
        const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
        std::vector<std::pair<const CWordAlignInfo*, const CToneInformation*>> syllables;
        for (DWORD r = 0; r < records.GetNumWordAlignInfo(); ++r)
            if (records[r].IsActualWord())
                for (const CToneInformation& info : records[r].GetWordToneInfo()) syllables.emplace_back(&records[r], &info);
        if (syllables.size() != characterTones.size()) {
            ++failed;
            continue;
        }
        ++used;
        if (oneCharacter && pinyinList.is_open()) {
            const std::string pinyin = Pinyin(SingleReadingEntries(dict, big5, 4)[0]->GetWordInfo(0).GetPhonemes());
            if (!pinyin.empty()) pinyinList << id << '\t' << pinyin << characterTones[0] << '\t' << traditional.str() << '\n';
        }
        for (size_t k = 0; k < syllables.size(); ++k) {
            const int tone = characterTones[k];
            const CWordAlignInfo& record = *syllables[k].first;
            const CToneInformation& info = *syllables[k].second;
            const int following = k + 1 < characterTones.size() ? characterTones[k + 1] : -1;
            CountMatches(info, tone, CUtterance::SandhiTone(tone, following), matches);
            if (dump.is_open()) DumpSyllable(dump, id, k, syllables.size(), tone, utt, record, info);
            if (!oneCharacter) continue;
            const DWORD first = record.GetPhonemeStartFrame(1);
            const DWORD last = std::min(record.GetWordEndFrame(), utt.GetNumFrames());
            bool finalVoiced = false;
            for (DWORD f = first; f < last; ++f) finalVoiced = finalVoiced || utt.GetWaveFrame(f).GetTonePitch() != 0;
            if (!finalVoiced) continue;
            ++voicedFinals;
            if (info.GetNumSegments() == 0) ++finalsWithoutPieces;
            ToneCounts& counts = tones[tone];
            ++counts.words;
            for (const CToneSegmentInformation& piece : info.GetSegmentInfoVector()) {
                for (DWORD f = piece.GetSegmentStartFrame() + 1; f < piece.GetSegmentEndFrame(); ++f) {
                    const long d = static_cast<long>(utt.GetWaveFrame(f).GetTonePitch()) -
                                   static_cast<long>(utt.GetWaveFrame(f - 1).GetTonePitch());
                    ++counts.steps;
                    if (d > 0) ++counts.rising;
                }
            }
        }
    }
    std::remove(wav.c_str());
    std::printf("recordings: %d analysed, %d failed; one-character voiced finals: %d, without pieces: %d\n", used,
                failed, voicedFinals, finalsWithoutPieces);
    for (int t = 0; t <= 4; ++t) {
        const ToneCounts& c = tones[t];
        std::printf("tone %d: %ld words, %ld steps, rising share %.3f\n", t, c.words, c.steps,
                    c.steps > 0 ? static_cast<double>(c.rising) / c.steps : 0.0);
    }
    auto share = [](long part, long whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; };
    std::printf("syllables: %ld; dictionary tone (sandhi) scores %d or more: %.3f; tone the rules expect (%ld "
                "syllables): %.3f\n",
                matches.syllables, kGoodMatchScore, share(matches.lexicalGood, matches.syllables),
                matches.expectedSyllables, share(matches.expectedGood, matches.expectedSyllables));
    std::printf("dictionary tone x best-matching tone 1 2 3 4, and the share matched:\n");
    for (int t = 0; t < kRows; ++t) {
        long row = 0;
        for (int b = 1; b <= 4; ++b) row += matches.confusion[t][b];
        const int expected = t == kSandhiRow ? 2 : t;
        std::printf("%s:", RowName(t).c_str());
        for (int b = 1; b <= 4; ++b) std::printf(" %ld", matches.confusion[t][b]);
        std::printf("  (%.3f; among the best, ties included: %.3f)\n", share(matches.confusion[t][expected], row),
                    share(matches.amongBest[t], row));
    }
    std::printf("dictionary tone x mean score of tones 0 1 2 3 4:\n");
    for (int t = 0; t < kRows; ++t) {
        std::printf("%s:", RowName(t).c_str());
        for (int b = 0; b <= 4; ++b)
            std::printf(" %.1f", matches.perTone[t] > 0 ? static_cast<double>(matches.scoreSum[t][b]) / matches.perTone[t] : 0.0);
        std::printf("\n");
    }
    // Why a tone matched or not: the result codes (0 = matched) of the dictionary tone's own matcher
    // and of the tone-3 matcher, per dictionary tone.
    auto printResults = [](const char* title, const std::map<int, long>* results) {
        std::printf("%s\n", title);
        for (int t = 0; t < kRows; ++t) {
            std::printf("%s:", RowName(t).c_str());
            for (const auto& [code, count] : results[t]) std::printf(" %d=%ld", code, count);
            std::printf("\n");
        }
    };
    printResults("dictionary tone x result codes of its own matcher:", matches.ownResults);
    printResults("dictionary tone x result codes of the tone-3 matcher:", matches.tone3Results);
    return 0;
}
