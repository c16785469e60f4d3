/*
 * Runs one pass over a speech list: the dictionary and models are loaded once, then each row goes
 * through parsing, WAV reading and alignment, and what survives reaches the callback. A row that
 * drops out is skipped without ending the pass, so only the counts show how far the rows got. The
 * counts are added to and not cleared here, and the final check reads them, so the caller should
 * pass fresh ones.
 */
#include "tools/grading/AnalysedList.h"

#include <fstream>
#include <sstream>

#include "audio/Wave.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"

namespace gradingtables {

std::string AnalyseList(const std::string& listPath, eval::Language language, const std::filesystem::path& data,
                        const std::function<void(const CUtterance&, const ListLine&)>& use, ListCounts& counts,
                        bool needSpeech) {
    CDictionary dict;
    CPhonemeDB db;
    const std::filesystem::path dictPath = data / eval::DictionaryFile(language);
    const std::filesystem::path dbPath = data / eval::DatabaseFile(language);
    if (dict.LoadFromFile(dictPath.string().c_str()) != 0) return "cannot load the dictionary " + dictPath.string();
    if (db.LoadFromFile(dbPath.string().c_str()) != 0) return "cannot load the models " + dbPath.string();
    std::ifstream list(listPath);
    if (!list) return "cannot open the list " + listPath;
    for (std::string row; std::getline(list, row);) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::istringstream fields(row);
        ListLine line;
        // The last field runs to the end of the row, so the text may hold tabs; a row with an
        // empty text fails here and is not counted.
        if (!std::getline(fields, line.id, '\t') || !std::getline(fields, line.wav, '\t') ||
            !std::getline(fields, line.text))
            continue;
        ++counts.lines;
        CWave wave;
        try {
            wave.Load(line.wav.c_str());
        } catch (...) {
            continue;
        }
        const WAVEFORMATEX format = wave.GetFormat();
        if (wave.GetBuffer() == nullptr || format.nChannels != 1 || format.wBitsPerSample != 16) continue;
        ++counts.analysed;
        // A new utterance for each row: the callback's reference ends with the iteration, so it
        // must copy what it keeps.
        CUtterance utt;
        CUtterance::CAnalyzeUttOptions options;
        CUtterance::SetTeacherDefaultUttOptions(options);
        // Set after the defaults so that these two hold whatever the defaults are.
        options.bRejectByRank = true;
        options.bViterbiSummary = true;
        const CString sentence = eval::TextForDictionary(language, line.text);
        const int result = utt.AnalyzeUtterance(reinterpret_cast<const short*>(wave.GetBuffer()),
                                                wave.GetNumSamples() / 2,  // bytes to 16-bit samples
                                                format.nSamplesPerSec, 16, db, sentence.GetString(), dict, options);
        if (result != 0 || utt.IsRejected()) continue;
        ++counts.accepted;
        use(utt, line);
    }
    // The two numbers tell the causes apart: 10 lines with 0 read points to the WAV files, 10 with
    // 10 read to alignment or rejection.
    if (needSpeech && counts.accepted == 0)
        return "no recording of " + listPath + " was aligned and accepted (" + std::to_string(counts.lines) +
               " lines, " + std::to_string(counts.analysed) + " recordings read)";
    return {};
}

}  // namespace gradingtables
