// kelo-formant-tables' Mandarin boxes: the allowed F1, F2 and F3 of each phoneme state as the
// Mandarin formant grader looks it up (phoneme, the state's index within its dictionary entry,
// enough-phonemes flag), from the frames the engine aligns to that state. Bounds are the low and
// high q-quantiles of the frames' truncated formants, with q fitted to the given rows.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/grading/FormantGrader.h"
#include "tools/grading/FormantTables.h"

namespace formanttables {

struct BoxKey {
    char phoneme;
    int state;  // within the dictionary entry: the phoneme's first state + s
    bool enoughPhonemes;
    bool operator<(const BoxKey& o) const {
        return phoneme != o.phoneme ? phoneme < o.phoneme
               : state != o.state   ? state < o.state
                                    : enoughPhonemes < o.enoughPhonemes;
    }
};
using BoxFrames = std::map<BoxKey, std::vector<Frame>>;

// Adds the frames (truncated F3 not 0) of every state of every phoneme of the utterance's actual
// entries; the flag is set when those entries hold at least 3 phonemes, as for Mandarin grading.
void CollectStateFrames(const CUtterance& utt, BoxFrames& out);

// The keys the built-in Mandarin table covers, in table order (287), and the rows given as they
// stand (kept whatever the speech says).
std::vector<BoxKey> MandarinBoxKeys();
const std::vector<CFormantBox>& GivenMandarinBoxes();

struct Boxes {
    double fittedQuantile = 0.0;    // the q that fits the given rows best
    double quantile = 0.0;          // the q used: the fitted one unless one was given
    double fitErrorHz = 0.0;        // mean absolute error over the given rows' bounds
    std::vector<CFormantBox> rows;  // in key order
    std::vector<BoxKey> missing;    // covered keys without a row: too few frames even pooled
    // Keys with too few frames of their own, bounded by pooled frames: level 1 the same phoneme and
    // state in both flag sets, 2 the phoneme's states with the same flag, 3 all its states.
    std::vector<std::pair<BoxKey, int>> pooled;
};

// Fits q on the given rows (keys with at least minFrames frames) and makes a row for every covered
// key: the given row, bounds from the key's frames when it has at least minFrames, else bounds
// from the first pool (see Boxes::pooled) that has.
// A quantile given (0 < q < 0.5) replaces the fit.
Boxes DeriveBoxes(const BoxFrames& frames, unsigned minFrames, double quantile = 0.0);

// Share of frames of keys with a row that lie inside their row's box (bounds inclusive).
double ShareInside(const Boxes& boxes, const BoxFrames& frames, unsigned& framesChecked);

// The rows as initialisers of CFormantBox, one a line (engine/grading/FormantBoxesTW.inc).
void WriteBoxes(std::ostream& out, const Boxes& boxes);

}  // namespace formanttables
