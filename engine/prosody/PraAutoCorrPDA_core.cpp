#include "engine/prosody/PraAutoCorrPDA.h"

CPraPitch* CPraAutoCorrPDA::Sound_to_Pitch_any(const short*, long, double, double, double, double, int, int, double,
                                               double, double, double, double, double) {
    return nullptr;
}

int CPraAutoCorrPDA::Sampled_shortTermAnalysis(double, long, double, double, double, long*, double*) { return 0; }

void CPraAutoCorrPDA::Pitch_pathFinder(CPraPitch*, double, double, double, double, double, double, int) {}
