/*
 * Finds the grader registered for a phoneme character, filling the registry on the first lookup.
 */
#include "engine/grading/PhonemePronGrader.h"

#include "engine/PhonemeSet/PhonemeSet.h"

CPhonemePronGrader* CPhonemePronGraderMap::GetGrader(char phoneme) {
    // Filling waits until here because InitGraders is virtual and can't reach the derived class
    // from the base constructor.
    if (m_Graders.empty()) InitGraders();
    auto it = m_Graders.find(phoneme);
    return it == m_Graders.end() ? nullptr : it->second.get();
}

CPhonemePronGrader* CPhonemePronGraderMap::SetGrader(char phoneme, CPhonemePronGrader* grader) {
    std::unique_ptr<CPhonemePronGrader>& slot = m_Graders[phoneme];
    // Resetting to the pointer already held would delete the grader and leave the slot dangling.
    if (slot.get() != grader) slot.reset(grader);
    return grader;
}

void CPhonemePronGraderMap_QCP::InitGraders() {
    // The set is asked for so it exists before its graders do.
    (void)CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QCP);
    SetGrader('i', new CPhonemePronGrader_QCP_I);
    SetGrader('u', new CPhonemePronGrader_QCP_U);
}
