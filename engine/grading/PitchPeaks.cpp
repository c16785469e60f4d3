// The English sentence pitch grade: the highest vowel pitch points of the two recordings, their
// levels, and whether each side's three highest points fall on syllables where the other side
// also peaks.
#include <algorithm>
#include <cmath>

#include "engine/analysis/Utterance.h"
#include "engine/grading/PitchGrader.h"
#include "engine/records/AlignmentResult.h"

namespace {

using Point = CPitchGrader::PitchPoint;

constexpr double kPieceStep = 1.125;          // neighbouring pitches this far apart start a new piece
constexpr double kShortPieceShare = 0.4;      // pieces shorter than this share of the longest drop
constexpr double kLevelStep = 256.0 / 243.0;  // a pitch this far below the level's starts the next

// A vowel's point: the highest frame of the remaining piece whose highest pitch is the lowest.
Point VowelPoint(const CUtterance& utt, DWORD begin, DWORD end) {
    struct Frame {
        int frame, pitch;
    };
    std::vector<std::vector<Frame>> pieces;
    end = std::min(end, utt.GetNumFrames());
    for (DWORD i = begin; i < end; ++i) {
        const int pitch = static_cast<int>(utt.GetWaveFrame(i).GetPitch());
        bool split = pieces.empty();
        if (!split) {
            const int previous = pieces.back().back().pitch;
            split = (previous == 0) != (pitch == 0) ||
                    std::max(previous, pitch) >= kPieceStep * std::min(previous, pitch);
        }
        if (split) pieces.emplace_back();
        pieces.back().push_back({static_cast<int>(i), pitch});
    }
    for (auto& piece : pieces)
        std::stable_sort(piece.begin(), piece.end(), [](const Frame& a, const Frame& b) { return a.pitch > b.pitch; });
    std::erase_if(pieces, [](const std::vector<Frame>& piece) { return piece.front().pitch < 1; });
    std::size_t longest = 0;
    for (const auto& piece : pieces) longest = std::max(longest, piece.size());
    std::erase_if(pieces, [&](const std::vector<Frame>& p) { return p.size() < kShortPieceShare * longest; });
    Point point;
    for (const auto& piece : pieces)
        if (point.frame == -1 || piece.front().pitch < point.pitch) point.frame = piece.front().frame, point.pitch = piece.front().pitch;
    return point;
}

// Penalties of a side's three highest points against the other side's points; the base
// penalties fall by 50 where no point of the other side (up to its first above level 2) lies in
// the same syllable.
void PeakPenalties(const std::vector<Point>& own, const CUtteranceAlignment& ownAlignment,
                   const std::vector<Point>& other, const CUtteranceAlignment& otherAlignment, double penalties[3],
                   int syllables[3]) {
    static constexpr double kBase[3] = {0, 20, 35};
    for (int k = 0; k < 3; ++k) {
        penalties[k] = 0;
        syllables[k] = -1;
        if (k >= static_cast<int>(own.size()) || own[k].frame == -1) continue;
        syllables[k] = CPitchGrader::FrameIndexToSyllableIndex(ownAlignment, own[k].frame);
        bool matched = false;
        for (const Point& p : other) {
            if (p.frame == -1) continue;
            if (p.level > 2) break;
            if (CPitchGrader::FrameIndexToSyllableIndex(otherAlignment, p.frame) == syllables[k]) {
                matched = true;
                break;
            }
        }
        penalties[k] = matched ? 0 : kBase[k] - 50;
    }
}

}  // namespace

std::vector<CPitchGrader::PitchPoint> CPitchGrader::FindVowelPitchPoints(const CUtterance& utt,
                                                                         const CUtteranceAlignment& alignment,
                                                                         int& levels) {
    std::vector<Point> points;
    const CPhonemeLabeling& labeling = utt.GetPhonemeLabeling();
    const CString& phonemes = labeling.GetPhonemes();
    for (DWORD i = 0; i < labeling.GetNumPhonemes(); ++i)
        if (alignment.IsVowel(phonemes[static_cast<int>(i)]))
            points.push_back(VowelPoint(utt, labeling.GetPhonemeStartFrame(i), labeling.GetPhonemeStartFrame(i + 1)));
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.pitch > b.pitch; });
    levels = -1;
    int levelPitch = 0;
    for (Point& p : points) {
        if (p.pitch == -1) continue;
        if (levels == -1) {
            levels = 0, levelPitch = p.pitch;
        } else if (levelPitch >= kLevelStep * p.pitch) {
            ++levels, levelPitch = p.pitch;
        }
        p.level = levels;
    }
    return points;
}

int CPitchGrader::FrameIndexToSyllableIndex(const CUtteranceAlignment& alignment, int frame) {
    int index = -1, current = 0;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        for (unsigned s = 0; s < alignment[w].GetNumSyllables(); ++s, ++current) {
            const DWORD start = alignment[w].GetSyllableStartFrame(s);
            if (start != CWordAlignment::kNoIndex && static_cast<long long>(start) <= frame) index = current;
        }
    }
    return index;
}

int CPitchGrader::YetAnotherPitchGrader(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                        const CUtterance& learner, const CUtteranceAlignment& learnerAlignment) {
    int referenceLevels = -1, learnerLevels = -1;
    const std::vector<Point> r = FindVowelPitchPoints(reference, referenceAlignment, referenceLevels);
    const std::vector<Point> l = FindVowelPitchPoints(learner, learnerAlignment, learnerLevels);
    for (int k = 0; k < 3; ++k) {
        m_dReferencePeakPenalty[k] = m_dLearnerPeakPenalty[k] = 0;
        m_nReferencePeakSyllable[k] = m_nLearnerPeakSyllable[k] = -1;
    }
    if (r.empty()) return 100;
    PeakPenalties(r, referenceAlignment, l, learnerAlignment, m_dReferencePeakPenalty, m_nReferencePeakSyllable);
    PeakPenalties(l, learnerAlignment, r, referenceAlignment, m_dLearnerPeakPenalty, m_nLearnerPeakSyllable);
    double score = 100;
    for (int k = 0; k < 3; ++k) score += (m_dReferencePeakPenalty[k] + m_dLearnerPeakPenalty[k]) / 2;
    if (referenceLevels > 2 && learnerLevels < 2) score = 50;
    return static_cast<int>(std::max(0.0, score));
}
