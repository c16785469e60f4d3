#include "tools/grading/FormantBoxes.h"

#include <cmath>
#include <limits>

#include "engine/frontend/WaveFrame.h"
#include "engine/records/WordAlignInfo.h"
#include "tools/grading/TableDerivation.h"

namespace formanttables {

namespace {

constexpr double kRatios[4] = {2.85, 12.1, 5.5, 16.0};  // carried by every Mandarin row, unused

CFormantBox Row(char phoneme, int state, bool flag, int f1Low, int f1High, int f2Low, int f2High, int f3Low,
                int f3High) {
    return {phoneme, state, f1Low, f1High, f2Low, f2High, f3Low, f3High,
            kRatios[0], kRatios[1], kRatios[2], kRatios[3], flag};
}

std::vector<double> Values(const std::vector<Frame>& frames, int formant) {
    std::vector<double> v;
    for (const Frame& f : frames) v.push_back(formant == 1 ? f.f1Hz : formant == 2 ? f.f2Hz : f.f3Hz);
    return v;
}

CFormantBox Fitted(const BoxKey& key, const std::vector<Frame>& frames, double q) {
    int bounds[6];
    for (int k = 0; k < 3; ++k) {
        const std::vector<double> v = Values(frames, k + 1);
        bounds[2 * k] = static_cast<int>(gradingtables::Quantile(v, q));
        bounds[2 * k + 1] = static_cast<int>(gradingtables::Quantile(v, 1.0 - q));
    }
    return Row(key.phoneme, key.state, key.enoughPhonemes, bounds[0], bounds[1], bounds[2], bounds[3], bounds[4],
               bounds[5]);
}

// The frames of every key that `take` accepts.
template <class Take>
std::vector<Frame> Pooled(const BoxFrames& frames, Take take) {
    std::vector<Frame> out;
    for (const auto& [key, own] : frames)
        if (take(key)) out.insert(out.end(), own.begin(), own.end());
    return out;
}

}  // namespace

void CollectStateFrames(const CUtterance& utt, BoxFrames& out) {
    const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
    DWORD phonemes = 0;
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i)
        if (records[i].IsActualWord()) phonemes += records[i].GetNumPhonemes();
    const bool flag = phonemes >= 3;
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
        const CWordAlignInfo& info = records[i];
        if (!info.IsActualWord()) continue;
        for (DWORD p = 0; p < info.GetNumPhonemes(); ++p) {
            const char phoneme = info.GetPhonemes()[static_cast<int>(p)];
            for (int j = info.GetHMMStartState(p); j < info.GetHMMStartState(p + 1); ++j) {
                std::vector<Frame>& into = out[{phoneme, j, flag}];
                const DWORD end = std::min<DWORD>(info.GetStateStartFrame(static_cast<DWORD>(j) + 1), utt.GetNumFrames());
                for (DWORD f = info.GetStateStartFrame(static_cast<DWORD>(j)); f < end; ++f) {
                    const CWaveFrame& frame = utt.GetWaveFrame(f);
                    const Frame x{static_cast<int>(frame.GetF1()), static_cast<int>(frame.GetF2()),
                                  static_cast<int>(frame.GetF3())};
                    if (x.f3Hz != 0) into.push_back(x);
                }
            }
        }
    }
}

std::vector<BoxKey> MandarinBoxKeys() {
    struct Group {
        const char* phonemes;
        int lastWithFlag, lastWithout;  // last state with the flag set / clear (from 3); 0: none
    };
    const Group groups[] = {
        {"()>RX", 6, 0}, {"@[{}<AaeHIJKLMNOoTuWy", 6, 6}, {"BDFUVvw", 7, 6}, {"GiQ", 7, 7}, {"P", 5, 5},
    };
    std::vector<BoxKey> keys;
    for (const Group& g : groups)
        for (const char* c = g.phonemes; *c; ++c) {
            for (int s = 3; s <= g.lastWithFlag; ++s) keys.push_back({*c, s, true});
            for (int s = 3; g.lastWithout && s <= g.lastWithout; ++s) keys.push_back({*c, s, false});
        }
    return keys;
}

const std::vector<CFormantBox>& GivenMandarinBoxes() {
    static const std::vector<CFormantBox> rows = {
        Row('a', 3, true, 700, 1200, 1100, 1900, 1700, 3400),  Row('a', 3, false, 800, 1200, 1300, 1700, 2200, 3300),
        Row('a', 6, true, 600, 1500, 1300, 2500, 2300, 3800),  Row('i', 3, true, 100, 500, 2000, 2900, 2900, 3500),
        Row('i', 3, false, 200, 400, 2500, 3000, 3000, 3600),  Row('i', 7, true, 500, 1900, 2100, 3300, 3000, 4400),
        Row('@', 3, true, 400, 800, 1300, 2000, 2300, 3400),   Row('@', 3, false, 400, 700, 1000, 1800, 2500, 3500),
    };
    return rows;
}

Boxes DeriveBoxes(const BoxFrames& frames, unsigned minFrames, double quantile) {
    Boxes boxes;
    boxes.fitErrorHz = std::numeric_limits<double>::max();
    for (int step = 0; step <= 100; ++step) {
        const double q = step * 0.0025;  // 0 to 0.25
        double error = 0.0;
        unsigned bounds = 0;
        for (const CFormantBox& given : GivenMandarinBoxes()) {
            const auto at = frames.find({given.phoneme, given.state, given.enoughPhonemes});
            if (at == frames.end() || at->second.size() < minFrames) continue;
            const CFormantBox fitted = Fitted(at->first, at->second, q);
            const int a[6] = {fitted.f1Low, fitted.f1High, fitted.f2Low, fitted.f2High, fitted.f3Low, fitted.f3High};
            const int b[6] = {given.f1Low, given.f1High, given.f2Low, given.f2High, given.f3Low, given.f3High};
            for (int k = 0; k < 6; ++k, ++bounds) error += std::abs(a[k] - b[k]);
        }
        if (bounds > 0 && error / bounds < boxes.fitErrorHz) {
            boxes.fitErrorHz = error / bounds;
            boxes.quantile = q;
        }
    }
    if (boxes.fitErrorHz == std::numeric_limits<double>::max()) {
        boxes.fitErrorHz = 0.0;
        boxes.quantile = 0.05;  // nothing to fit on
    }
    boxes.fittedQuantile = boxes.quantile;
    if (quantile > 0.0 && quantile < 0.5) boxes.quantile = quantile;
    for (const BoxKey& key : MandarinBoxKeys()) {
        bool given = false;
        for (const CFormantBox& row : GivenMandarinBoxes())
            if (row.phoneme == key.phoneme && row.state == key.state && row.enoughPhonemes == key.enoughPhonemes) {
                boxes.rows.push_back(row);
                given = true;
            }
        if (given) continue;
        const auto at = frames.find(key);
        if (at != frames.end() && at->second.size() >= minFrames) {
            boxes.rows.push_back(Fitted(key, at->second, boxes.quantile));
            continue;
        }
        // Too few frames of its own: the frames of the same phoneme and state in both flag sets,
        // else of the phoneme's states with the same flag, else of all its states.
        const std::vector<Frame> pooled[3] = {
            Pooled(frames, [&](const BoxKey& k) { return k.phoneme == key.phoneme && k.state == key.state; }),
            Pooled(frames,
                   [&](const BoxKey& k) { return k.phoneme == key.phoneme && k.enoughPhonemes == key.enoughPhonemes; }),
            Pooled(frames, [&](const BoxKey& k) { return k.phoneme == key.phoneme; })};
        int level = 0;
        while (level < 3 && pooled[level].size() < minFrames) ++level;
        if (level == 3) {
            boxes.missing.push_back(key);
            continue;
        }
        boxes.rows.push_back(Fitted(key, pooled[level], boxes.quantile));
        boxes.pooled.push_back({key, level + 1});
    }
    return boxes;
}

double ShareInside(const Boxes& boxes, const BoxFrames& frames, unsigned& framesChecked) {
    unsigned inside = 0;
    framesChecked = 0;
    for (const CFormantBox& row : boxes.rows) {
        const auto at = frames.find({row.phoneme, row.state, row.enoughPhonemes});
        if (at == frames.end()) continue;
        for (const Frame& f : at->second) {
            ++framesChecked;
            inside += f.f1Hz >= row.f1Low && f.f1Hz <= row.f1High && f.f2Hz >= row.f2Low && f.f2Hz <= row.f2High &&
                      f.f3Hz >= row.f3Low && f.f3Hz <= row.f3High;
        }
    }
    return framesChecked ? double(inside) / framesChecked : 0.0;
}

void WriteBoxes(std::ostream& out, const Boxes& boxes) {
    out << "// Generated by tools/grading/make-formant-tables.sh (kelo-formant-tables); do not edit.\n"
           "// The Mandarin formant boxes: phoneme, state within the entry, F1, F2, F3 bounds (Hz), the\n"
           "// ratio bounds every row carries, enough-phonemes flag; see data/grading-tables.md.\n";
    for (const CFormantBox& r : boxes.rows)
        out << "{'" << r.phoneme << "', " << r.state << ", " << r.f1Low << ", " << r.f1High << ", " << r.f2Low << ", "
            << r.f2High << ", " << r.f3Low << ", " << r.f3High << ", 2.85, 12.1, 5.5, 16.0, "
            << (r.enoughPhonemes ? "true" : "false") << "},\n";
}

}  // namespace formanttables
