/*
 * Times the phonemes of recordings by forced alignment and writes one line of spans per recording.
 * TimesCommand loads the models and hands the list to TimeList, which aligns each pronunciation
 * combination, keeps the most likely and turns its frames into phoneme spans. If asked, it then
 * shifts the boundary after voiceless initials to where voicing begins, using a pitch track of the
 * samples. A line that fails is reported and counted, and the run goes on with the next.
 */
#include "tools/train/PhoneTiming.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>

#include "engine/analysis/ToneRecog.h"
#include "engine/prosody/PraAutoCorrPDA.h"
#include "tools/train/Features.h"

namespace train {

namespace {

// These limits are given to the pitch tracker and also decide afterwards whether a frame counts as
// voiced.
constexpr double kLowestPitchHz = 75.0;
constexpr double kHighestPitchHz = 450.0;

// Every combination of one pronunciation per word (at most kMaxCombinations, in order).
std::vector<Transcript> Combinations(const Transcript& tr) {
    // Starts from one empty transcript that each word extends: words with 2 and 3 pronunciations
    // give 2 and then 6.
    std::vector<Transcript> out(1);
    for (const auto& prons : tr.words) {
        std::vector<Transcript> next;
        for (const Transcript& partial : out)
            for (const std::string& pron : prons) {
                // This leaves only the inner loop, but next stays full, so the remaining partial
                // transcripts add nothing.
                if (static_cast<int>(next.size()) >= kMaxCombinations) break;
                Transcript t = partial;
                t.words.push_back({pron});
                next.push_back(std::move(t));
            }
        out = std::move(next);
    }
    return out;
}

// Writes the first pronunciation of each word, which is the only one in a transcript from
// Combinations.
std::string Text(const Transcript& tr) {
    std::string text;
    for (const auto& prons : tr.words) text += (text.empty() ? "" : " ") + prons[0];
    return text;
}

}  // namespace

// Returns one flag per feature frame. Frames stay unvoiced when there are no samples, no pitch
// track, or no track frame near their centre.
std::vector<bool> VoicedFrames(const std::vector<short>& samples, const CWaveFrameDef& def, int numFrames) {
    std::vector<bool> voiced(static_cast<size_t>(std::max(numFrames, 0)), false);
    const double rate = def.GetNumSamplesPerSecond();
    if (samples.empty() || rate <= 0.0) return voiced;
    CPraAutoCorrPDA tracker;
    std::unique_ptr<CPraPitch> track(tracker.Sound_to_Pitch(samples.data(), static_cast<long>(samples.size()),
                                                            1.0 / rate, 0.0, kLowestPitchHz, kHighestPitchHz));
    if (!track || track->GetNumFrames() < 1) return voiced;
    for (int f = 0; f < numFrames; ++f) {
        const double centre = def.FrameBoundarySec(f + 0.5);
        // Track frames count from 1, with the first at GetX1 and a spacing of GetDX. A centre at
        // 0.043 s with a first frame at 0.02 s and a step of 0.01 s gives round(2.3) + 1 = 3, the
        // frame at 0.04 s.
        const long i = std::lround((centre - track->GetX1()) / track->GetDX()) + 1;
        if (i < 1 || i > track->GetNumFrames()) continue;
        const CPraPitchFrame& frame = track->GetFrame(i);
        if (frame.nCandidates <= 1) continue;
        const double hz = frame.GetCandidate(1).frequency;
        voiced[static_cast<size_t>(f)] = hz >= kLowestPitchHz && hz <= kHighestPitchHz;
    }
    return voiced;
}

// Entry i of spans must belong to character i of pron. Only the boundary between an initial and
// the phoneme after it moves, so the outer ends of the pair stay put. Returns how many boundaries
// changed.
int MoveInitialsToVoicingOnset(const std::string& pron, std::vector<FrameSpan>& spans,
                               const std::vector<bool>& voiced) {
    const int frames = static_cast<int>(voiced.size());
    auto isVoiced = [&](int f) { return f >= 0 && f < frames && voiced[static_cast<size_t>(f)]; };
    int moved = 0;
    for (size_t i = 0; i + 1 < pron.size() && i + 1 < spans.size(); ++i) {
        if (!CToneRecog::IsVoicelessInitial(pron[i])) continue;
        FrameSpan& initial = spans[i];
        FrameSpan& final = spans[i + 1];
        const int from = initial.first, to = final.end;
        int f = from;
        while (f < to && isVoiced(f)) ++f;  // the voicing of what came before
        // Voiced all the way through, so there is no onset to find and the aligned boundary stays.
        if (f >= to) continue;
        int onset = -1;
        // The run must fit before the end of the pair. With a run of 3, a pair over frames 10 to
        // 29 that is voiced at 10 and 11, unvoiced to 17 and voiced from 18 has its onset at 18. A
        // shorter voiced blip in between is passed over.
        for (; f + kOnsetRun <= to && onset < 0; ++f) {
            int run = 0;
            while (run < kOnsetRun && isVoiced(f + run)) ++run;
            if (run == kOnsetRun) onset = f;
        }
        // Both phonemes must keep at least kMinPhoneFrames; otherwise the aligned boundary stands.
        if (onset < 0 || onset - from < kMinPhoneFrames || to - onset < kMinPhoneFrames) continue;
        if (onset != final.first) ++moved;
        // Both sides are set together so that the spans still meet without gap or overlap.
        initial.end = final.first = onset;
    }
    return moved;
}

// With nothing moved the mean is given as 0 rather than dividing by zero.
std::string TimingStats::Report() const {
    char text[320];
    std::snprintf(text, sizeof text,
                  "%ld lines, %ld timed, %ld failed; %ld voiceless initials, %ld boundaries moved to the voicing "
                  "onset (%ld earlier), mean move %+.1f frames",
                  lines, timed, failures, initials, moved, movedEarlier, moved ? shiftFramesSum / moved : 0.0);
    return text;
}

TimingStats TimeList(const std::string& listPath, const ModelSet& models, const DatabaseHeader& header, bool onsets,
                     std::ostream& out, std::ostream& errors) {
    TimingStats stats;
    std::ifstream in(listPath);
    if (!in) {
        errors << listPath << ": cannot read the list\n";
        // An unreadable list counts as one failure, which makes TimesCommand return 1.
        stats.failures = 1;
        return stats;
    }
    const LabelRule rule = LabelRule::ForSet(header.phonemeSet);
    const CWaveFrameDef& def = header.frameDef;
    std::string line;
    // Blank and comment lines are numbered too, so messages give the line's true place in the
    // list.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        ++stats.lines;
        std::string wav, transcript;
        std::istringstream fields(line);
        std::getline(fields, wav, '\t');
        std::getline(fields, transcript, '\t');
        auto fail = [&](const std::string& what) {
            errors << listPath << ":" << number << ": " << wav << ": " << what << "\n";
            ++stats.failures;
        };
        const Transcript tr = Transcript::Parse(transcript);
        if (wav.empty() || tr.words.empty()) {
            fail("no recording and transcript separated by a tab");
            continue;
        }
        Utterance u;
        u.wav = wav;
        std::string error;
        // Kept apart from CodeRecording, which may enhance the sound before coding it; the pitch
        // tracker works on the samples as read.
        std::vector<short> samples;
        if (!ReadWav16(wav, def.GetNumSamplesPerSecond(), samples, error) ||
            !CodeRecording(u, def, header.options, header.signalEnhancement, error)) {
            fail(error);
            continue;
        }
        if (u.frames == 0 || !SilenceError(u.peakAmplitude).empty()) {
            fail("too short or silent");
            continue;
        }
        // The best-scoring pronunciation of every word.
        double best = -std::numeric_limits<double>::infinity();
        Transcript chosen;
        Network bestNet;
        Alignment bestAl;
        for (const Transcript& option : Combinations(tr)) {
            Network net;
            // A combination that lacks a model is passed over, and its error is reported only if
            // no other combination aligns.
            if (!net.Build(models, option, rule, error)) continue;
            Alignment al = ViterbiAlign(net, models, u.features.data(), u.frames);
            if (!al.ok || al.logLik <= best) continue;
            best = al.logLik;
            chosen = option;
            // Moving hands over the node storage itself, so the edge pointers in al remain valid
            // for bestNet.
            bestNet = std::move(net);
            bestAl = std::move(al);
        }
        if (!bestAl.ok) {
            fail(error.empty() ? "no alignment reaches the end of the recording" : error);
            continue;
        }
        // Spans are half-open, from first up to but not including end; -1 marks a phoneme that has
        // had no frame yet.
        std::vector<FrameSpan> spans(static_cast<size_t>(bestNet.numPhones), FrameSpan{-1, -1});
        for (int t = 0; t < u.frames; ++t) {
            const int p = bestNet.nodes[bestAl.frameNode[t]].phone;
            if (p < 0) continue;
            FrameSpan& s = spans[static_cast<size_t>(p)];
            if (s.first < 0) s.first = t;
            s.end = t + 1;
        }
        // The path may have left out a word's final plosive through the joining link. That phoneme
        // then has no span to write, so the whole line is refused.
        if (std::any_of(spans.begin(), spans.end(), [](const FrameSpan& s) { return s.first < 0; })) {
            fail("a phoneme took no frame");
            continue;
        }
        if (onsets) {
            const std::vector<bool> voiced = VoicedFrames(samples, def, u.frames);
            // Index of the current word's first phoneme in spans. A "_" has no phonemes and does
            // not advance it.
            size_t k = 0;
            for (const auto& prons : chosen.words) {
                if (prons[0] == "_") continue;
                const std::string& pron = prons[0];
                std::vector<FrameSpan> word(spans.begin() + static_cast<long>(k),
                                            spans.begin() + static_cast<long>(k + pron.size()));
                const std::vector<FrameSpan> aligned = word;
                MoveInitialsToVoicingOnset(pron, word, voiced);
                // Runs over the same phonemes as MoveInitialsToVoicingOnset, so initials also
                // counts those whose boundary stayed.
                for (size_t i = 0; i + 1 < pron.size(); ++i) {
                    if (!CToneRecog::IsVoicelessInitial(pron[i])) continue;
                    ++stats.initials;
                    // Negative when the boundary moved earlier: from frame 20 to 18 is -2.
                    const int shift = word[i].end - aligned[i].end;
                    if (shift == 0) continue;
                    ++stats.moved;
                    stats.movedEarlier += shift < 0;
                    stats.shiftFramesSum += shift;
                }
                std::copy(word.begin(), word.end(), spans.begin() + static_cast<long>(k));
                k += pron.size();
            }
        }
        std::ostringstream times;
        // Keeps the decimal sign a point whatever the global locale is.
        times.imbue(std::locale::classic());
        times.setf(std::ios::fixed);
        times.precision(4);
        // end is the frame after the last one, so its boundary is also where an adjoining phoneme
        // starts.
        for (size_t p = 0; p < spans.size(); ++p)
            times << (p ? " " : "") << def.FrameBoundarySec(spans[p].first) << ':' << def.FrameBoundarySec(spans[p].end);
        out << wav << '\t' << Text(chosen) << '\t' << times.str() << '\n';
        ++stats.timed;
    }
    return stats;
}

// Returns 0 only when no line failed. Lines already timed stay in the output file even when others
// fail.
int TimesCommand(const std::string& dbPath, const std::string& listPath, const std::string& outPath, bool onsets,
                 std::ostream& report, std::ostream& errors) {
    ModelSet models;
    DatabaseHeader header;
    if (const int rc = ModelSet::Load(dbPath, models, &header); rc != 0) {
        errors << dbPath << ": cannot load the database: " << rc << "\n";
        return 1;
    }
    // Opened only after the database has loaded, so a failed load leaves an existing output file
    // as it was.
    std::ofstream out(outPath);
    out.imbue(std::locale::classic());
    if (!out) {
        errors << outPath << ": cannot write\n";
        return 1;
    }
    const TimingStats stats = TimeList(listPath, models, header, onsets, out, errors);
    report << stats.Report() << "\n";
    return stats.failures ? 1 : 0;
}

}  // namespace train
