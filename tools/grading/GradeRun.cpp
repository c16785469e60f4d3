/*
 * Turns a batch of learner and reference recordings into three tab-separated tables, one row per
 * sentence, word and phoneme. Items come from a list or a folder pair; Run::Grade then takes each
 * one through loading, conversion to 16-bit mono at the models' rate, analysis of the reference,
 * grading of the learner against it, and output. The dictionary and models are loaded at the first
 * item of a language and shared by later ones. An item that fails still gets a sentence row, with
 * the reason in its error column. Close comes last and tells whether the tables were written.
 */
#include "tools/grading/GradeRun.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <sstream>

#include "audio/AudioWave.h"
#include "engine/VessaEngine.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/RationalResample.h"
#include "engine/grading/AttemptGrading.h"
#include "engine/grading/TimingGrader.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/UtteranceGrade.h"
#include "engine/records/WordGrade.h"
#include "platform/CodePage.h"

namespace grading {

namespace {

// A recording longer than this is refused before it sizes anything (60 s at 48 kHz, stereo).
constexpr std::uintmax_t kMaxSampleFrames = 60u * 48000u;

// Strips the end only; leading blanks stay.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// {80, 95} becomes "80,95" and an empty vector an empty column, so a list of any length fills one
// field of a row.
std::string Join(const std::vector<int>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return out;
}

// A field of a TSV row: tabs and line breaks become spaces.
std::string Field(const std::string& s) {
    // Characters are replaced one for one, which keeps the row's column count whatever the text
    // holds.
    std::string out = s;
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return out;
}

// A phoneme code as text: printable ASCII as it is, any other byte as \xNN.
std::string PhonemeField(char phoneme) {
    // Through unsigned char a byte such as 0xE9 stays 233 where char is signed; widened directly
    // it would print as ffffffe9. The space is escaped too, as \x20, so the column never looks
    // blank.
    const auto byte = static_cast<unsigned char>(phoneme);
    if (byte > 32 && byte < 127) return std::string(1, phoneme);
    std::ostringstream out;
    out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(byte);
    return out.str();
}

// The learner's frames in each model state of phoneme p (what the English state-length limits judge).
std::vector<int> StateFrames(const CWordGrade& grade, unsigned p) {
    std::vector<int> frames;
    for (unsigned s = 0; s < CWordGrade::kSlotsPerPhoneme; ++s)
        frames.push_back(static_cast<int>(grade.GetNumStateFrames(p, s)));
    return frames;
}

// The six sub-grade columns of a phoneme (moments, formant, log-prob ratio, state, length,
// contour). Mandarin and Japanese keep them in the word's record; the English grader keeps its
// penalties and state score instead, so its columns are made from those, and the two checks it
// does not make (moments, a length grade) stay empty.
std::string SubGrades(const CWordGrade& grade, unsigned p, eval::Language language) {
    // Both branches write five tabs, hence six columns. In the English one the leading tab leaves
    // moments empty and the double tab leaves length empty; changing either shifts every later
    // column of the phoneme row.
    std::ostringstream out;
    if (language == eval::Language::English) {
        // Capped, then truncated: 87.9 gives 87 and 130 gives 100. The uncapped score is still
        // written by Grade as phoneme_score.
        const int state = static_cast<int>(std::min(100.0, grade.GetPronunciationScore(p)));
        // A penalty of 30 shows as a grade of 70, so higher is better in these columns as well.
        out << '\t' << 100 - grade.GetPhonemeFormantPenalty(p) << '\t' << 100 - grade.GetLogProbRatioPenalty(p)
            << '\t' << state << "\t\t" << 100 - grade.GetPhonemeEnergyContourPenalty(p);
    } else {
        out << grade.GetPronunciationGradesMmt(p) << '\t' << grade.GetPronunciationGradesFormat(p) << '\t'
            << grade.GetPronunciationGradesLogRatio(p) << '\t' << grade.GetPronunciationGradesState(p) << '\t'
            << grade.GetPronunciationGradesLength(p) << '\t' << grade.GetPronunciationGradesEnergyContour(p);
    }
    return out.str();
}

GradedLanguage GradedLanguageOf(eval::Language language) {
    switch (language) {
    case eval::Language::Mandarin: return GradedLanguage::Mandarin;
    case eval::Language::Japanese: return GradedLanguage::Japanese;
    default: return GradedLanguage::English;
    }
}

// The samples are mono, so their number is also the number of frames. The wave buffer is given a
// raw pointer into `samples`; Grade declares its vectors before its waves, so the vectors are
// destroyed after them.
void SetSamples(COAudioWave& wave, std::vector<short>& samples, int rate) {
    CWave pcm;
    pcm.BuildFormat(1, static_cast<DWORD>(rate), 16);
    pcm.SetBufferFrames(reinterpret_cast<BYTE*>(samples.data()), static_cast<DWORD>(samples.size()), true);
    wave.GetWave().SetWave(pcm);
}

}  // namespace

// Appends to `items` without clearing it, and fails only when the list cannot be opened. A row
// with fewer than five fields is skipped silently; anything after a fifth tab is ignored.
bool ReadList(const std::filesystem::path& list, std::vector<Item>& items, std::string& error) {
    std::ifstream in(list);
    if (!in) {
        error = "cannot read the list " + list.string();
        return false;
    }
    for (std::string row; std::getline(in, row);) {
        // Removes the carriage return of a CRLF list, which would otherwise end up in the text.
        // Trailing tabs go as well, so a row whose text is empty has only four fields left and is
        // skipped.
        row = Trim(row);
        std::istringstream fields(row);
        Item item;
        if (std::getline(fields, item.id, '\t') && std::getline(fields, item.learner, '\t') &&
            std::getline(fields, item.reference, '\t') && std::getline(fields, item.language, '\t') &&
            std::getline(fields, item.text))
            items.push_back(item);
    }
    return true;
}

// Pairs recordings by file name: a.wav is matched with a.wav in `references` and takes its text
// from the first line of a.txt beside the learner's file. Nothing is reported here: a missing
// reference or empty text becomes an error row in Grade, and an unreadable learners folder gives
// an empty result. The extension test is case-sensitive.
std::vector<Item> ReadFolder(const std::filesystem::path& learners, const std::filesystem::path& references,
                             const std::string& language) {
    std::vector<Item> items;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(learners, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".wav") continue;
        Item item;
        item.id = entry.path().stem().string();
        item.learner = entry.path().string();
        item.reference = (references / entry.path().filename()).string();
        item.language = language;
        std::filesystem::path textPath = entry.path();
        textPath.replace_extension(".txt");
        std::ifstream text(textPath);
        if (text) std::getline(text, item.text);
        item.text = Trim(item.text);
        items.push_back(item);
    }
    // Directory iteration has no defined order; sorting makes the rows repeatable. Ids compare as
    // text, so "10" comes before "2".
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
    return items;
}

bool LoadSamples(const std::string& path, int rate, std::vector<short>& samples, std::string& error) {
    samples.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no such file: " + path;
        return false;
    }
    COAudioWave wave;
    int loaded = -1;
    // An exception from the loader counts as a failed load, so one bad file costs its own item and
    // not the whole run.
    try {
        loaded = wave.Load(path.c_str());
    } catch (...) {
        loaded = -1;
    }
    const WAVEFORMATEX format = wave.GetWave().GetFormat();
    const BYTE* bytes = wave.GetWave().GetBuffer();
    // Everything below relies on this test: the buffer is read as shorts, and the channel count is
    // a divisor.
    if (loaded < 0 || bytes == nullptr || format.wBitsPerSample != 16 || format.nChannels < 1 ||
        format.nChannels > 2 || format.nSamplesPerSec == 0) {
        error = "cannot read 16-bit PCM from " + path + " (load " + std::to_string(loaded) + ")";
        return false;
    }
    // GetNumSamples is used as a byte count: 192000 bytes of stereo are 192000 / (2 x 2) = 48000
    // frames.
    const std::uintmax_t frameCount = wave.GetWave().GetNumSamples() / (2u * format.nChannels);  // bytes to frames
    // The limit counts frames, not seconds: 2880000 frames are 60 s at 48 kHz but 180 s at 16 kHz.
    // It has to come before `mono` is allocated.
    if (frameCount == 0 || frameCount > kMaxSampleFrames) {
        error = "recording of " + std::to_string(frameCount) + " sample frames in " + path + " (allowed 1 to " +
                std::to_string(kMaxSampleFrames) + ")";
        return false;
    }
    const auto* pcm = reinterpret_cast<const short*>(bytes);
    std::vector<float> mono(frameCount);
    for (std::uintmax_t f = 0; f < frameCount; ++f) {
        float sum = 0;
        // Channels are averaged, not summed, so the result stays in the 16-bit range: 1000 and
        // -200 give 400.
        for (unsigned c = 0; c < format.nChannels; ++c) sum += pcm[f * format.nChannels + c];
        mono[f] = sum / format.nChannels;
    }
    if (static_cast<int>(format.nSamplesPerSec) != rate) {
        // The resampler allocates the output array; it is copied into `mono` and then released
        // here with delete[].
        float* resampled = nullptr;
        unsigned count = 0;
        if (ResampleByRationalFactors(mono.data(), static_cast<unsigned>(mono.size()),
                                      static_cast<int>(format.nSamplesPerSec), &resampled, &count, rate) != 0) {
            error = "cannot resample " + path + " from " + std::to_string(format.nSamplesPerSec) + " Hz";
            return false;
        }
        mono.assign(resampled, resampled + count);
        delete[] resampled;
    }
    samples.resize(mono.size());
    // Resampling can overshoot the 16-bit range, and converting an out-of-range float to short is
    // undefined, hence the clamp. Fractions are cut toward zero.
    for (size_t i = 0; i < mono.size(); ++i)
        samples[i] = static_cast<short>(std::clamp(mono[i], -32768.0f, 32767.0f));
    return true;
}

struct Run::Models {
    CDictionary dict;
    CPhonemeDB db;
};

// Throws when the output folder cannot be created. Tables from an earlier run in the same folder
// are overwritten. A table that fails to open is not noticed here but makes Close return false.
Run::Run(std::filesystem::path dataDir, const std::filesystem::path& outDir, Options options)
    : m_dataDir(std::move(dataDir)), m_options(options), m_graders(std::make_unique<GraderSet>()) {
    std::filesystem::create_directories(outDir);
    m_sentences.open(outDir / "sentences.tsv");
    m_words.open(outDir / "words.tsv");
    m_phonemes.open(outDir / "phonemes.tsv");
    // Keeps the decimal point and leaves out digit grouping whatever the global locale is.
    for (std::ofstream* out : {&m_sentences, &m_words, &m_phonemes}) out->imbue(std::locale::classic());
    // After the error column: the timing grade's parts and the two speech rates (syllables per
    // second, the last word left out from three words as the timing grader counts them).
    m_sentences << "id\toverall\tpronunciation\tpitch\ttiming\tintensity\terror\tspeech_rate_grade\tpause_grade\t"
                   "rhythm_grade\tlearner_rate\tteacher_rate\n";
    m_words << "id\tword\ttext\tpitch\ttiming\tintensity\tpause\n";
    m_phonemes << "id\tword\tindex\tphoneme\tgrade\tmoments\tformant\tlogratio\tstate\tlength\tcontour\t"
                  "formant_penalty\tlogprob_penalty\tstate_frames\tlearner_ratio_fraction\tteacher_ratio_fraction\t"
                  "phoneme_score\n";
}

// Defaulted here, where Models is a complete type and can be deleted.
Run::~Run() = default;

// Returns the language's models, loading them on first use; they stay owned by m_models, so
// callers must not delete them. Null means `error` is set.
Run::Models* Run::ModelsFor(eval::Language language, std::string& error) {
    auto& slot = m_models[language];
    if (!slot) {
        // Loaded into a local first, so a slot never holds half-loaded models. After a failure the
        // entry is erased and the next item of that language tries again.
        auto models = std::make_unique<Models>();
        if (models->dict.LoadFromFile((m_dataDir / eval::DictionaryFile(language)).string().c_str()) != 0 ||
            models->db.LoadFromFile((m_dataDir / eval::DatabaseFile(language)).string().c_str()) != 0) {
            error = "cannot load the dictionary or models from " + m_dataDir.string();
            m_models.erase(language);
            return nullptr;
        }
        slot = std::move(models);
    }
    return slot.get();
}

// Six tabs place the message in the seventh column and five more complete the twelve of the
// header. Graded rows have 0 in that column.
void Run::WriteError(const Item& item, const std::string& error) {
    m_sentences << Field(item.id) << "\t\t\t\t\t\t" << Field(error) << "\t\t\t\t\t\n";
}

// Closing flushes, so a full disk may show up only now. Each file is closed even when an earlier
// one has failed.
bool Run::Close() {
    bool written = true;
    for (std::ofstream* file : {&m_sentences, &m_words, &m_phonemes}) {
        file->close();
        written = written && !file->fail();
    }
    return written;
}

// Every return leaves one sentence row behind, and false means it is an error row. Word and
// phoneme rows are written for graded items only.
bool Run::Grade(const Item& item) {
    eval::Language language;
    std::string error;
    if (!eval::ParseLanguage(item.language, language)) {
        WriteError(item, "language '" + item.language + "' (en, cmn or ja)");
        return false;
    }
    if (item.text.empty()) {
        WriteError(item, "no text");
        return false;
    }
    Models* models = ModelsFor(language, error);
    if (models == nullptr) {
        WriteError(item, error);
        return false;
    }
    // The models dictate the sample rate; both recordings are converted to it, whatever their
    // files use.
    const int rate = static_cast<int>(models->db.GetWaveFrameDef().GetNumSamplesPerSecond());
    std::vector<short> referenceSamples, learnerSamples;
    if (!LoadSamples(item.reference, rate, referenceSamples, error) ||
        !LoadSamples(item.learner, rate, learnerSamples, error)) {
        WriteError(item, error);
        return false;
    }
    // The graders read the recordings as analysed: 16-bit mono at the models' rate.
    COAudioWave referenceWave, learnerWave;
    SetSamples(referenceWave, referenceSamples, rate);
    SetSamples(learnerWave, learnerSamples, rate);
    const CString sentence = eval::TextForDictionary(language, item.text);

    CUtterance reference;
    CUtteranceAlignment referenceAlignment;
    {
        // Held for the reference's analysis and alignment only; the block ends, and the lock with
        // it, before GradeAttempt is called.
        std::lock_guard<platform::Mutex> engine(VessaEngineLock());
        CUtterance::CAnalyzeUttOptions teacher;
        CUtterance::SetTeacherDefaultUttOptions(teacher);
        const int code = reference.AnalyzeUtterance(referenceSamples.data(),
                                                    static_cast<DWORD>(referenceSamples.size()),
                                                    static_cast<DWORD>(rate), 16, models->db, sentence.GetString(),
                                                    models->dict, teacher);
        if (code != 0) {
            WriteError(item, "reference analysis " + std::to_string(code));
            return false;
        }
        if (!reference.GetAlignment(referenceAlignment)) {
            WriteError(item, "no alignment");
            return false;
        }
    }
    grading::AttemptInput attempt;
    // The attempt holds pointers to locals of this function, so these must stay alive and in place
    // until GradeAttempt returns.
    attempt.teacher = {&referenceWave, &reference, &referenceAlignment};
    attempt.learner = {learnerSamples.data(), static_cast<DWORD>(learnerSamples.size()), static_cast<DWORD>(rate), 16,
                       &learnerWave};
    attempt.grader = &m_graders->For(GradedLanguageOf(language));
    attempt.vocabulary = {m_options.vocab && language == eval::Language::English, &models->db, &models->dict,
                          sentence.GetString()};
    CUtterance learner;
    CUtteranceAlignment learnerAlignment;
    // Grading fills the two learner objects passed here; the rows below are read from
    // learnerAlignment.
    grading::AttemptResult result(learner, learnerAlignment);
    grading::GradeAttempt(attempt, result);
    if (!result.Graded()) {
        WriteError(item, result.Error());
        return false;
    }
    const CUtteranceGrade& g = learnerAlignment.GetUtteranceGrade();
    m_sentences << Field(item.id) << '\t' << g.GetOverallGrade() << '\t' << g.GetPronunciationGrade() << '\t'
                << g.GetPitchGrade() << '\t' << g.GetTimingGrade() << '\t' << g.GetIntensityGrade() << "\t0\t";
    const CUtteranceGrade::CTimingScoreDetails& timing = g.GetTimingScoreDetails();
    const CWaveFrameDef& frameDef = models->db.GetWaveFrameDef();
    unsigned frames = 0, syllables = 0;
    // The teacher's rate is computed here, while the learner's comes with the timing grade. The
    // flag keeps the last word in: true for two words, false for three. `frames` and `syllables`
    // are outputs this function does not use.
    const double teacherRate = CTimingGrader::ComputeSpeechRate(
        frameDef.GetNumSamplesPerSecond(), frameDef.GetNumSamplesBetweenFrames(), referenceAlignment,
        referenceAlignment.GetNumWordAlignments() < 3, frames, syllables);
    m_sentences << timing.GetSpeechRateGrade() << '\t' << timing.GetPauseGrade() << '\t' << timing.GetRhythmGrade()
                << '\t' << std::fixed << std::setprecision(3) << timing.GetSpeechRate() << '\t' << teacherRate
                << std::defaultfloat << '\n';
    // Word texts are in the language's own code page and must be converted with the matching one
    // to reach the table as UTF-8.
    const UINT codePage = language == eval::Language::Mandarin   ? platform::CP_BIG5
                          : language == eval::Language::Japanese ? platform::CP_SHIFT_JIS
                                                                 : platform::CP_WINDOWS_1252;
    for (DWORD w = 0; w < learnerAlignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = learnerAlignment[w];
        const CWordGrade& grade = word.GetWordGrade();
        std::vector<int> pitch, timing;
        // One pitch and one timing grade per syllable, joined with commas into a single column
        // each.
        for (unsigned s = 0; s < grade.GetNumSyllables(); ++s) {
            pitch.push_back(grade.GetPitchGrade(s));
            timing.push_back(grade.GetTimingGrade(s));
        }
        m_words << Field(item.id) << '\t' << w << '\t'
                << Field(platform::CodePageToUtf8(codePage, word.GetWord().GetString()).GetString()) << '\t' << Join(pitch) << '\t'
                << Join(timing) << '\t' << grade.GetIntensityGrade() << '\t' << grade.GetPauseScore() << '\n';
        for (unsigned p = 0; p < grade.GetNumPhonemes(); ++p) {
            // The grade may count more phonemes than the aligned word holds; such a row is still
            // written, with `?` as its phoneme.
            const char phoneme = p < word.GetNumPhonemes() ? word.GetPhonemes()[static_cast<int>(p)] : '?';
            // Id, word and phoneme index identify the row, the first two matching words.tsv.
            // SubGrades supplies six of the seventeen columns, so a change there must go with the
            // header in the constructor.
            m_phonemes << Field(item.id) << '\t' << w << '\t' << p << '\t' << PhonemeField(phoneme) << '\t'
                       << grade.GetPronunciationGrade(p) << '\t' << SubGrades(grade, p, language) << '\t'
                       << grade.GetPhonemeFormantPenalty(p) << '\t' << grade.GetLogProbRatioPenalty(p) << '\t'
                       << Join(StateFrames(grade, p)) << '\t' << grade.GetStudentLogProbRatioFraction(p) << '\t'
                       << grade.GetTeacherLogProbRatioFraction(p) << '\t' << grade.GetPronunciationScore(p)
                       << '\n';
        }
    }
    // Only the sentence table is flushed after each graded item; word and phoneme rows may stay
    // buffered until Close.
    m_sentences.flush();
    return true;
}

}  // namespace grading
