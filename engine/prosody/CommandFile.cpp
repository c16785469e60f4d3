// The fit's text files: per-frame prosody records (get_f0) and command files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/ErrorReport.h"
#include "engine/prosody/Interpolation.h"

namespace {

constexpr int kLineBytes = 256;
constexpr float kLargestValue = 1e6f;
// The highest base frequency a voice can have (the lowest pitch of any voice lies far below).
constexpr double kMaxBaseHz = 1000.0;

std::string CommandFileName(const char* name, int index) {
    char suffix[32];
    if (index < 2)
        std::snprintf(suffix, sizeof suffix, ".PAC.%i", index);
    else
        std::snprintf(suffix, sizeof suffix, ".PAC");
    return std::string(name ? name : "") + suffix;
}

// Reads one line (at most kLineBytes - 1 bytes kept); false at the end of the file.
bool ReadLine(std::FILE* file, char (&line)[kLineBytes]) {
    if (!std::fgets(line, sizeof line, file)) return false;
    // A longer line is finished here, so the next read starts on the next line.
    if (!std::strchr(line, '\n')) {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

}  // namespace

int get_f0(Prosody* frames, int n, const char* path) {
    std::FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) {
        dLog(CErrorReport::LOG_ERROR, "Couldn't open f0_ascii %s", path ? path : "");
        return -1;
    }
    char line[kLineBytes];
    for (int i = 0; i < n; ++i) {
        Prosody record{0.0f, 0.0f, 0.0f, 0.0f};
        if (ReadLine(file, line)) {
            float v[4] = {0, 0, 0, 0};
            if (std::sscanf(line, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4)
                record = Prosody{v[0], v[1], v[2], v[3]};
        }
        frames[i] = record;
    }
    std::fclose(file);
    return 1;
}

int WriteCommandFile(const PHRASE* phrases, int nPhrases, const ACCENT* accents, int nAccents, float lnFb,
                     const char* name, int header, int index) {
    if (nPhrases + nAccents <= 0) {
        dLog(CErrorReport::LOG_WARNING, "*** warning : number of command is zero.");
        return 0;
    }
    // The reader takes back a base frequency up to the bound; the float's rounding at the bound
    // is written as the bound itself.
    double baseHz = std::exp(static_cast<double>(lnFb));
    if (!(baseHz > 0.0) || baseHz > kMaxBaseHz * (1.0 + 1e-6)) {
        dLog(CErrorReport::LOG_ERROR, "*** error : base frequency %g Hz is past %g Hz.", baseHz, kMaxBaseHz);
        return 0;
    }
    baseHz = std::min(baseHz, kMaxBaseHz);
    const std::string path = CommandFileName(name, index);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        dLog(CErrorReport::LOG_ERROR, "*** error : PAC-file open error: %s", path.c_str());
        return 0;
    }
    std::fprintf(file, "%s\n\n\n\n\n\n", name ? name : "");
    std::fprintf(file, "%i\n%2i\n%2i\n%f\n0.01\n0.0\n0\n", header, nPhrases, nAccents, baseHz);
    for (int i = 0; i < 7; ++i) std::fputc('\n', file);
    for (int i = 0; i < nPhrases; ++i)
        std::fprintf(file, "%7.4f %7.4f %7.4f %7.4f\n", phrases[i].T0 / 100.0, phrases[i].end / 100.0,
                     phrases[i].Ap, phrases[i].alpha * 100.0);
    for (int i = 0; i < nAccents; ++i)
        std::fprintf(file, "%7.4f %7.4f %7.4f %7.4f\n", accents[i].T1 / 100.0, accents[i].T2 / 100.0,
                     accents[i].Aa, accents[i].beta * 100.0);
    std::fclose(file);
    return nPhrases + nAccents;
}

int ReadCommandFile(PHRASE* phrases, int& nPhrases, ACCENT* accents, int& nAccents, float& lnFb,
                    const char* name, int index) {
    const std::string path = CommandFileName(name, index);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        dLog(CErrorReport::LOG_ERROR, "*** error : PAC-file open error: %s", path.c_str());
        return 0;
    }
    char line[kLineBytes];
    int phraseCount = -1, accentCount = -1;
    float baseHz = 0.0f;
    // Line 1 the name, five blank lines, line 7 ignored, the two counts, the base frequency.
    bool ok = true;
    for (int i = 0; i < 7 && ok; ++i) ok = ReadLine(file, line);
    ok = ok && ReadLine(file, line) && std::sscanf(line, "%d", &phraseCount) == 1;
    ok = ok && ReadLine(file, line) && std::sscanf(line, "%d", &accentCount) == 1;
    if (ok) dLog(CErrorReport::LOG_DEBUG, "input pac: acc %i phr %i", accentCount, phraseCount);
    ok = ok && ReadLine(file, line) && std::sscanf(line, "%f", &baseHz) == 1;
    // Counts come from the file: more than the arrays hold is refused.
    if (!ok || phraseCount < 0 || accentCount < 0 || phraseCount > kMaxPhrases || accentCount > kMaxAccents ||
        !(baseHz > 0.0f) || !(baseHz <= kMaxBaseHz)) {
        std::fclose(file);
        return 0;
    }
    for (int i = 0; i < 10 && ok; ++i) ok = ReadLine(file, line);
    auto readFour = [&](float(&v)[4]) {
        // Times are scaled into frames: a value past the bound would turn into infinity.
        auto bounded = [](float x) { return std::fabs(x) <= kLargestValue; };
        return ReadLine(file, line) && std::sscanf(line, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4 &&
               bounded(v[0]) && bounded(v[1]) && bounded(v[2]) && bounded(v[3]);
    };
    for (int i = 0; i < phraseCount && ok; ++i) {
        float v[4];
        ok = readFour(v);
        if (ok) {
            phrases[i] = PHRASE{};
            phrases[i].T0 = v[0] * 100.0f;
            phrases[i].end = v[1] * 100.0f;
            phrases[i].Ap = v[2];
            phrases[i].alpha = v[3] / 100.0f;
            ResetFitState(phrases[i]);
        }
    }
    for (int i = 0; i < accentCount && ok; ++i) {
        float v[4];
        ok = readFour(v);
        if (ok) {
            accents[i] = ACCENT{};
            accents[i].T1 = accents[i].T1min = v[0] * 100.0f;
            accents[i].T2 = accents[i].T2max = v[1] * 100.0f;
            accents[i].Aa = v[2];
            accents[i].beta = v[3] / 100.0f;
            ResetFitState(accents[i]);
        }
    }
    std::fclose(file);
    if (!ok) return 0;
    nPhrases = phraseCount;
    nAccents = accentCount;
    lnFb = std::log(baseHz);
    if (phraseCount + accentCount == 0)
        dLog(CErrorReport::LOG_WARNING, "*** warning : number of commands is zero.");
    return phraseCount + accentCount;
}
