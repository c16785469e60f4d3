#include "engine/prosody/Interpolation.h"

void ResetFitState(ACCENT& accent) {
    accent.dirT1 = 1;
    accent.dirT2 = 1;
    accent.dirAa = 0;
    accent.dirBeta = 1;
    accent.stepT1 = 2.0f;
    accent.stepT2 = 2.0f;
    accent.stepAa = 0.025f;
    accent.stepBeta = 0.005f;
    accent.failT1 = accent.failT2 = accent.failAa = accent.failBeta = 0;
}

void ResetFitState(PHRASE& phrase) {
    phrase.dirT0 = 1;
    phrase.dirAp = 1;
    phrase.dirAlpha = 1;
    phrase.stepT0 = 2.0f;
    phrase.stepAp = 0.025f;
    phrase.stepAlpha = 0.005f;
    phrase.failT0 = phrase.failAp = phrase.failAlpha = 0;
}

int interpolation(int, char*[], Prosody*, int, int, int, float*, float*, float*, float*, float*, float*,
                  float*, int&, ACCENT*, int&, float*, float*, PHRASE*, int&, float*, float*, float&) {
    return -1;
}

int get_f0(Prosody*, int, const char*) { return -1; }
int WriteCommandFile(const PHRASE*, int, const ACCENT*, int, float, const char*, int, int) { return 0; }
int ReadCommandFile(PHRASE*, int&, ACCENT*, int&, float&, const char*, int) { return 0; }
