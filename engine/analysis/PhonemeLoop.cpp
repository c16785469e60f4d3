/*
 * Decodes frames through a free phoneme loop and scores how well the vowels heard match the
 * expected ones. The CUtterance method builds the inventory from the utterance's own phonemes,
 * DoAllPhonemeAlignment passes tokens through a CNetwork and cuts the best path into phoneme
 * segments, and the comparison reduces both sides to vowels and pairs them. The network lives only
 * for one call, so the segments are copied out before it goes. A failed decoding shows up as
 * similarity 0, the same value as no vowel matched.
 */
#include "engine/analysis/PhonemeLoop.h"

#include <vector>

#include "engine/PhonemeSet/PhonemeStringSimilarity.h"
#include "engine/analysis/Utterance.h"

namespace {

constexpr long kGrowBy = 50;

// Null text counts as empty, which the alignment then answers with -1.
CString WithoutBlanks(const char* text) {
    CString s(text != nullptr ? text : "");
    s.Remove(' ');
    s.Remove('\t');
    return s;
}

CString Without(CString s, const CString& characters) {
    for (int i = 0; i < characters.GetLength(); ++i) s.Remove(characters[i]);
    return s;
}

}  // namespace

int DoAllPhonemeAlignment(const char* phonemes, CPhonemeDB& db, bool, const CWaveFrame* frames,
                          unsigned long numFrames, const CUttViterbiSummary::CFrameViterbiSummary*, CString,
                          CPhonemeFramesArray& out) {
    const CString inventory = WithoutBlanks(phonemes);
    if (inventory.IsEmpty()) return -1;
    CPhonemeNetwork loop(inventory, db);
    CNetwork& network = loop.GetNetwork();
    if (!network.BuildPhonemeLoop(inventory, db)) return -2;
    network.PassTokens(frames, numFrames, 0.0);
    CNetNode* end = nullptr;
    // The search runs backwards to find the last word boundary in the list, so the boundary that
    // closes the loop must stay the last one there. The test comes before the decrement, which
    // lets the unsigned index stop at 0.
    for (DWORD i = network.GetNumNullNodes(); i-- > 0;)
        if (network.GetNullNode(i)->type == CNetNode::WordBoundary) {
            end = network.GetNullNode(i);
            break;
        }
    if (end == nullptr || numFrames == 0 || frames == nullptr) return -3;
    const std::vector<CPathStep> path = network.RecoverPath(end);
    // Frame t keeps its token in slot t % 2: with 100 frames the last is 99, in slot 1. A live
    // token there without a path gives -4, a dead one -3.
    if (path.empty()) return end->slots[(numFrames - 1) & 1].IsLive() ? -4 : -3;

    const CPhonemeSet* set = db.GetPhonemeSet();
    const char silence = set != nullptr ? set->GetSilence() : '_';
    // Nothing touches the caller's array before this point, so a negative return leaves it as it
    // was.
    out.RemoveAll();
    out.SetSize(0, kGrowBy);
    const CHMMDef* model = nullptr;
    CPhonemeFrames open;
    bool isOpen = false;
    for (const CPathStep& step : path) {
        const CNetNode* node = step.node;
        if (node->IsEmitting()) {
            // A segment opens only at the first emitting state of a model other than the current
            // one. Later states and repeated frames of that model just extend it.
            if (node->model != model && node->state == &node->model->GetEmittingState(0)) {
                if (isOpen) {
                    // The end is exclusive: if the next phoneme starts at frame 5, this one ends
                    // at 5.
                    open.endFrame = step.frame;
                    out.Add(open);
                }
                model = node->model;
                const bool pause = node->type == CNetNode::Silence || node->type == CNetNode::ShortPause;
                open = CPhonemeFrames(pause ? silence : model->GetName()[0], step.frame, step.frame);
                isOpen = true;
            }
        } else if (isOpen) {
            open.endFrame = step.frame;
            out.Add(open);
            isOpen = false;
            // Forgetting the model lets the same phoneme open a new segment after the boundary.
            model = nullptr;
        }
    }
    if (isOpen) {
        open.endFrame = path.back().frame;
        out.Add(open);
    }
    return 0;
}

CString ExtractPhonemes(const CPhonemeFramesArray& recognised, CString) {
    CString phonemes;
    for (long i = 0; i < recognised.GetSize(); ++i) phonemes += recognised[i].phoneme;
    return phonemes;
}

double ComparePhonemeStringsSimilarity(CString expected, const CPhonemeFramesArray& recognised, const CPhonemeSet& set,
                                       double& lengthRatio, CString& expectedPhonemes, CString& recognisedPhonemes,
                                       CString& expectedVowels, CString& recognisedVowels) {
    const CString pauses = CString(" \t") + CString(set.GetSilence());
    expectedPhonemes = Without(expected, pauses);
    recognisedPhonemes = Without(ExtractPhonemes(recognised, CString()), pauses);
    // Whatever is not in the set's consonant list counts as a vowel.
    expectedVowels = Without(expectedPhonemes, set.GetConsonants());
    recognisedVowels = Without(recognisedPhonemes, set.GetConsonants());
    lengthRatio = recognisedVowels.IsEmpty()
                      ? 0.0
                      : static_cast<double>(expectedVowels.GetLength()) / recognisedVowels.GetLength();
    if (expectedVowels.IsEmpty()) return 0.0;
    // Each recognised vowel starts at -1, meaning unpaired. The extra entry keeps the array
    // non-empty when no vowel was recognised.
    std::vector<int> mapping(static_cast<size_t>(recognisedVowels.GetLength()) + 1, -1);
    CFindLongestCommonSubstring::GetManualToMachineMapping(expectedVowels, recognisedVowels, mapping.data());
    int paired = 0;
    for (int j = 0; j < recognisedVowels.GetLength(); ++j) paired += mapping[static_cast<size_t>(j)] >= 0;
    // With 4 expected vowels and 3 pairs the result is 0.75.
    return static_cast<double>(paired) / expectedVowels.GetLength();
}

double CUtterance::CompareExpectedPhonemesAgainstAllPhonemeAlignment(double& lengthRatio, CString& expectedPhonemes,
                                                                     CString& recognisedPhonemes,
                                                                     CString& expectedVowels,
                                                                     CString& recognisedVowels) const {
    lengthRatio = 0.0;
    if (m_pPhonemeDB == nullptr || m_pPhonemeDB->GetPhonemeSet() == nullptr) return 0.0;
    const CPhonemeSet& set = *m_pPhonemeDB->GetPhonemeSet();
    // The labelling's pause marks have no model of their own: the loop has its pauses.
    const CString inventory = Without(GetPhonemes(), CString("_") + CString(set.GetSilence()));
    CPhonemeFramesArray recognised;
    if (DoAllPhonemeAlignment(inventory.GetString(), *m_pPhonemeDB, false, GetWaveFrameArray(), m_dwNumFrames,
                              m_ViterbiSummary.GetFrameViterbiArray(), CString(), recognised) != 0)
        return 0.0;
    return ComparePhonemeStringsSimilarity(GetPhonemes(), recognised, set, lengthRatio, expectedPhonemes,
                                           recognisedPhonemes, expectedVowels, recognisedVowels);
}
