// The grading run of kelo-eval grade: learner recordings graded against teacher recordings of the
// same sentences, as the learner panel grades an attempt (the reference analysed on its own, then
// GradeAttempt: the learner against it and the language's grader; English single words in
// vocabulary mode on request).
//
// Items come from a list ("id<TAB>learner<TAB>reference<TAB>language<TAB>UTF-8 text") or from a
// folder of NAME.wav with NAME.txt beside it and a reference folder of the same names. Recordings
// are any voice file the audio library loads, 16-bit, mono or stereo (mixed down), resampled to
// the model database's rate. Text is converted to the language's code page here.
//
// Results go to three TSV files (sentences, words, phonemes); a failing item writes one sentence
// row with its error and the run goes on. One thread; the run holds the engine lock while it
// analyses and grades.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"
#include "tools/eval/Eval.h"

namespace grading {

class GraderSet;

struct Item {
    std::string id, learner, reference, language, text;  // text in UTF-8
};

// The list form; false with a message when the file cannot be read. Lines with fewer than five
// fields are skipped; CRLF is accepted.
bool ReadList(const std::filesystem::path& list, std::vector<Item>& items, std::string& error);
// The folder form: every NAME.wav of `learners` with NAME.txt beside it (the first line, UTF-8),
// graded against references/NAME.wav, in name order. A learner without its text is still listed
// (its text empty: the run reports the error).
std::vector<Item> ReadFolder(const std::filesystem::path& learners, const std::filesystem::path& references,
                             const std::string& language);

// 16-bit mono samples of a voice file at `rate`; false with a message when the file cannot be read
// or holds no 16-bit PCM.
bool LoadSamples(const std::string& path, int rate, std::vector<short>& samples, std::string& error);

struct Options {
    bool vocab = false;  // English single words graded in vocabulary mode
};

class Run {
public:
    // dataDir holds the dictionaries and model databases; the three files are made in outDir.
    Run(std::filesystem::path dataDir, const std::filesystem::path& outDir, Options options);
    ~Run();

    // Grades one item and writes its rows; false when it failed (its error row written).
    bool Grade(const Item& item);
    bool IsOpen() const { return m_sentences.good() && m_words.good() && m_phonemes.good(); }
    // Writes out and closes the three files; false when any row could not be written.
    bool Close();

private:
    struct Models;
    Models* ModelsFor(eval::Language language, std::string& error);
    void WriteError(const Item& item, const std::string& error);

    std::filesystem::path m_dataDir;
    Options m_options;
    std::map<eval::Language, std::unique_ptr<Models>> m_models;
    std::unique_ptr<GraderSet> m_graders;  // one per language, kept for the run
    std::ofstream m_sentences, m_words, m_phonemes;
};

}  // namespace grading
