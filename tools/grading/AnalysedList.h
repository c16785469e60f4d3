// The speech lists of the table tools: each line "id<TAB>WAV path<TAB>UTF-8 text" (CRLF read too),
// the WAV 16-bit mono at the models' rate. Every recording is analysed as a reference (rejection
// by rank, with a Viterbi summary) against its text with the language's shipped dictionary and
// models; the caller sees each utterance that aligned and was accepted. One list at a time; the
// engine's process-wide state makes it single-threaded.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/analysis/Utterance.h"
#include "tools/eval/Eval.h"

namespace gradingtables {

struct ListLine {
    std::string id, wav, text;  // text in UTF-8
};

struct ListCounts {
    unsigned lines = 0;     // lines with all three fields
    unsigned analysed = 0;  // of them, a 16-bit mono WAV that was read and analysed
    unsigned accepted = 0;  // of them, aligned and not rejected: handed to the caller
};

// Analyses every line of the list at `listPath`; `use` gets each accepted utterance and its line. False (and
// nothing analysed) when the dictionary or models cannot be loaded from `data`; a list that
// cannot be opened reads as empty.
bool AnalyseList(const std::string& listPath, eval::Language language, const std::filesystem::path& data,
                 const std::function<void(const CUtterance&, const ListLine&)>& use, ListCounts& counts);

}  // namespace gradingtables
