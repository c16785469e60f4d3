// kelo-tone-figure: a plausibility figure for Mandarin tone recognition on real speech.
//
//   kelo-tone-figure <mandarin-words folder> <QCP dictionary> <QCP database> [count]
//
// Takes the first `count` (default 300) single-character words of the folder's words.tsv whose
// character has one pronunciation in the dictionary, decodes each recording with sox (22,050 Hz,
// 16-bit mono) and analyses it as a reference (forced alignment, pitch, tone recognition).
// Printed: how many voiced finals got no piece (expected 0), and per dictionary tone the share of
// rising steps inside the pieces (tone 2 should rise more than tone 4). Not a pass mark.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/Wave.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "platform/CodePage.h"

extern char** environ;

namespace {

// sox <ogg> -r 22050 -c 1 -b 16 <wav>, run without a shell.
bool Decode(const std::string& ogg, const std::string& wav) {
    std::vector<std::string> args{"sox", "-q", ogg, "-r", "22050", "-c", "1", "-b", "16", wav};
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: kelo-tone-figure <mandarin-words folder> <QCP dictionary> <QCP database> [count]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int wanted = argc > 4 ? std::max(1, std::atoi(argv[4])) : 300;
    CDictionary dict;
    CPhonemeDB db;
    if (dict.LoadFromFile(argv[2]) != 0 || db.LoadFromFile(argv[3]) != 0) {
        std::cerr << "cannot load the dictionary or the database\n";
        return 1;
    }
    std::ifstream list(folder / "words.tsv");
    const std::string wav = (std::filesystem::temp_directory_path() / "kelo-tone-figure.wav").string();
    ToneCounts tones[5];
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
        if (big5.GetLength() != 2 || big5.Find('?') >= 0) continue;  // one character only

        CWordsLookedup lookup;
        lookup.Init(8);
        CString texts[8];
        if (dict.LookupSentence(big5, lookup, texts, 8) != 1 || lookup.GetNumWordsLookedup() != 1) continue;
        const CWord* entry = lookup[0].GetWordPointer();
        if (entry == nullptr || entry->GetNumPronunciations() != 1) continue;
        const CWordInfo& pronunciation = entry->GetWordInfo(0);
        if (pronunciation.GetNumSyllables() != 1 || pronunciation.GetPhonemes().GetLength() != 2) continue;
        const int tone = pronunciation.GetSyllableStress(0);
        if (tone < 0 || tone > 4) continue;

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
            utt.AnalyzeUtterance(samples, count, 22050, 16, db, big5.GetString(), dict, false, false, false) != 0) {
            ++failed;
            continue;
        }
        const CWordAlignInfo& record = utt.GetWordAlignInfoArray()[0];
        if (!record.IsActualWord() || record.GetWordToneInfo().size() != 1) {
            ++failed;
            continue;
        }
        const DWORD first = record.GetPhonemeStartFrame(1);
        const DWORD last = std::min(record.GetWordEndFrame(), utt.GetNumFrames());
        ++used;
        bool finalVoiced = false;
        for (DWORD k = first; k < last; ++k) finalVoiced = finalVoiced || utt.GetWaveFrame(k).GetTonePitch() != 0;
        const CToneInformation& info = record.GetWordToneInfo()[0];
        if (!finalVoiced) continue;
        ++voicedFinals;
        if (info.GetNumSegments() == 0) ++finalsWithoutPieces;
        ToneCounts& counts = tones[tone];
        ++counts.words;
        for (const CToneSegmentInformation& piece : info.GetSegmentInfoVector()) {
            for (DWORD k = piece.GetSegmentStartFrame() + 1; k < piece.GetSegmentEndFrame(); ++k) {
                const long d = static_cast<long>(utt.GetWaveFrame(k).GetTonePitch()) -
                               static_cast<long>(utt.GetWaveFrame(k - 1).GetTonePitch());
                ++counts.steps;
                if (d > 0) ++counts.rising;
            }
        }
    }
    std::remove(wav.c_str());
    std::printf("recordings: %d analysed, %d failed; voiced finals: %d, without pieces: %d\n", used, failed,
                voicedFinals, finalsWithoutPieces);
    for (int t = 0; t <= 4; ++t) {
        const ToneCounts& c = tones[t];
        std::printf("tone %d: %ld words, %ld steps, rising share %.3f\n", t, c.words, c.steps,
                    c.steps > 0 ? static_cast<double>(c.rising) / c.steps : 0.0);
    }
    return 0;
}
