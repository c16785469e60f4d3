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

// Analyses every line of the list at `listPath`; `use` gets each accepted utterance and its line. Empty,
// or why the list gives nothing to count from, in a line: the dictionary or models cannot be loaded from
// `data` (nothing analysed), the list cannot be opened, or `needSpeech` and none of its recordings was
// accepted (a list of undecodable recordings, or a list made empty). A table tool stops on it before it
// writes anything: a table derived from no speech would replace the shipped one.
std::string AnalyseList(const std::string& listPath, eval::Language language, const std::filesystem::path& data,
                        const std::function<void(const CUtterance&, const ListLine&)>& use, ListCounts& counts,
                        bool needSpeech);

}  // namespace gradingtables
