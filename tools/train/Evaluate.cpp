/*
 * Aligns the recordings of a list with their transcripts and adds up how closely the results match
 * reference phone times. EvalCommand loads the models and hands them to EvaluateList, which reads
 * the whole list first and then codes, aligns and scores one line at a time. Each judged line gets
 * its own EvalStats, and Add folds it into a total that holds only sums, counts and raw offsets;
 * Report forms the percentages and averages at the end. A line that cannot be judged is written to
 * the error stream and counted, and the run goes on with the next one.
 */
#include "tools/train/Evaluate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/frontend/Enhance.h"
#include "tools/train/Features.h"
#include "tools/train/Gop.h"

namespace train {

// Merges plain sums and counts, so utterances of different lengths weigh in by their frames and
// boundaries. The offsets are appended one by one because a median cannot be worked out from the
// medians of parts.
void EvalStats::Add(const EvalStats& o) {
    utterances += o.utterances;
    aligned += o.aligned;
    failures += o.failures;
    boundaries += o.boundaries;
    within10 += o.within10;
    within20 += o.within20;
    within40 += o.within40;
    offsetsMs.insert(offsetsMs.end(), o.offsetsMs.begin(), o.offsetsMs.end());
    frames += o.frames;
    framesRight += o.framesRight;
    logLik += o.logLik;
    alignedFrames += o.alignedFrames;
    wrongPairs += o.wrongPairs;
    wrongBelow += o.wrongBelow;
    silencePairs += o.silencePairs;
    silenceBelow += o.silenceBelow;
    silenceBelowRelative += o.silenceBelowRelative;
    wrongMargin += o.wrongMargin;
    silenceMargin += o.silenceMargin;
    wrongMarginPairs += o.wrongMarginPairs;
    silenceMarginPairs += o.silenceMarginPairs;
}

// Partly sorts a copy, so the offsets keep the phoneme order that WriteOffsets relies on. With
// offsets 5, -10, 20 and 0, mid is 2 and nth_element puts 5 there; the largest value before it is
// 0, so the median is 2.5.
double EvalStats::MedianOffsetMs() const {
    if (offsetsMs.empty()) return 0.0;
    std::vector<float> sorted = offsetsMs;
    const size_t mid = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mid), sorted.end());
    double median = sorted[mid];
    // An even count has two middle values. After nth_element nothing before mid is greater than
    // sorted[mid], so the largest of that part is the lower middle one.
    if (sorted.size() % 2 == 0)
        median = (median + *std::max_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
    return median;
}

std::string EvalStats::Report() const {
    // A zero denominator gives 0 rather than a division by zero, so a list without phone times
    // still prints a full report.
    auto pct = [](long a, long b) { return b ? 100.0 * a / b : 0.0; };
    char buf[768];
    int n = std::snprintf(buf, sizeof buf,
                          "utterances %d, aligned %d, failures %d; boundaries %ld: within 10 ms %.1f%%, "
                          "20 ms %.1f%%, 40 ms %.1f%%, median offset %+.1f ms; frames %ld: right %.1f%%; "
                          "log-likelihood per aligned frame %.3f",
                          utterances, aligned, failures, boundaries, pct(within10, boundaries),
                          pct(within20, boundaries), pct(within40, boundaries), MedianOffsetMs(), frames,
                          pct(framesRight, frames), alignedFrames ? logLik / alignedFrames : 0.0);
    // The contrast part is added only when pairs were counted. snprintf returns the length it
    // wanted to write, so n must be checked against the buffer before buf + n and the remaining
    // size are formed from it.
    if (wrongPairs + silencePairs > 0 && n > 0 && static_cast<size_t>(n) < sizeof buf)
        std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n),
                      "; right transcript above a wrong sentence %.1f%% of %ld (by %.2f per frame on average), "
                      "above near-silence %.1f%% of %ld (%.1f%% relative to the best free states, by %.2f)",
                      pct(wrongBelow, wrongPairs), wrongPairs,
                      wrongMarginPairs ? wrongMargin / wrongMarginPairs : 0.0, pct(silenceBelow, silencePairs),
                      silencePairs, pct(silenceBelowRelative, silencePairs),
                      silenceMarginPairs ? silenceMargin / silenceMarginPairs : 0.0);
    return buf;
}

// A failed alignment still counts as an utterance but adds neither likelihood nor frames, so the
// average per frame in Report covers aligned speech only.
EvalStats CountAlignment(const Alignment& al, int numFrames) {
    EvalStats st;
    st.utterances = 1;
    if (al.ok) {
        st.aligned = 1;
        st.logLik = al.logLik;
        st.alignedFrames = numFrames;
    }
    return st;
}

EvalStats ScoreAlignment(const Network& net, const Alignment& al, const std::vector<PhoneTime>& truth,
                         int numFrames, const CWaveFrameDef& def, std::string* error) {
    // truth is indexed by the network's phoneme numbers below, so the two counts must agree before
    // anything is compared.
    if (static_cast<int>(truth.size()) != net.numPhones) {
        if (error)
            *error = std::to_string(truth.size()) + " phone times for " + std::to_string(net.numPhones) +
                     " phonemes of the transcript";
        EvalStats unscored;
        unscored.utterances = 1;
        return unscored;
    }
    EvalStats st = CountAlignment(al, numFrames);
    if (!al.ok) return st;
    const int phones = net.numPhones;
    // The first and last frame of each phoneme, and the phoneme of each frame; -1 stands for none.
    std::vector<int> first(phones, -1), last(phones, -1), framePhone(numFrames, -1);
    for (int t = 0; t < numFrames; ++t) {
        const int p = net.nodes[al.frameNode[t]].phone;
        framePhone[t] = p;
        // A negative phone marks a node outside the transcript's phonemes. It stays in framePhone,
        // where it can match a frame that no reference span holds.
        if (p < 0) continue;
        if (first[p] < 0) first[p] = t;
        last[p] = t;
    }
    auto boundary = [&](int f) { return def.FrameBoundarySec(f); };
    for (int p = 0; p < phones; ++p) {
        if (first[p] < 0) {  // a phoneme of a pronunciation not taken
            // Both boundaries go into the denominator without a hit, so a skipped phoneme lowers
            // the shares within 10, 20 and 40 ms. No offset is stored, which leaves the median to
            // the phonemes taken.
            st.boundaries += 2;
            continue;
        }
        // boundary(f) is the time before frame f, so the end of a phoneme is the boundary before
        // the frame after its last one. A true start of 0.500 s aligned at 0.515 s gives err
        // 0.015: an offset of +15 ms, counted within 20 and 40 ms but not within 10.
        for (double err : {boundary(first[p]) - truth[p].start, boundary(last[p] + 1) - truth[p].end}) {
            ++st.boundaries;
            st.offsetsMs.push_back(static_cast<float>(err * 1000.0));
            // The small slack keeps an error of exactly 10, 20 or 40 ms inside its limit when the
            // subtraction of two doubles rounds it slightly up.
            st.within10 += std::fabs(err) <= 0.010 + 1e-9;
            st.within20 += std::fabs(err) <= 0.020 + 1e-9;
            st.within40 += std::fabs(err) <= 0.040 + 1e-9;
        }
    }
    for (int t = 0; t < numFrames; ++t) {
        // The boundary before frame t lies half a step ahead of its centre, so t + 0.5 gives the
        // centre itself.
        const double centre = def.FrameBoundarySec(t + 0.5);
        // Spans are half open, so a centre that falls on the border of two adjoining phonemes
        // belongs to the later one. In a gap want stays -1 and equals framePhone of a silence
        // frame.
        int want = -1;
        for (int p = 0; p < phones; ++p)
            if (centre >= truth[p].start && centre < truth[p].end) want = p;
        ++st.frames;
        st.framesRight += want == framePhone[t];
    }
    return st;
}

namespace {

// One usable line of the list. The number is its place in the file, used both in error messages
// and as the seed of its near-silence.
struct ListLine {
    int number = 0;
    std::string wav, transcript, times;
    int phonemes = 0;  // of the transcript's first pronunciations, for picking a wrong sentence
};

// The likelihood per frame of the best path, or -infinity when none reaches the end.
double PerFrame(const ModelSet& models, const LabelRule& rule, const std::string& transcript,
                const Utterance& u) {
    Network net;
    std::string error;
    // A transcript that cannot be built into a network scores -infinity as well. It then ranks
    // below any finite score, and AddContrast keeps it out of the margins with isfinite.
    if (!net.Build(models, Transcript::Parse(transcript), rule, error)) return -INFINITY;
    const Alignment al = ViterbiAlign(net, models, u.features.data(), u.frames);
    return al.ok ? al.logLik / u.frames : -INFINITY;
}

// Each phoneme's two offsets: ScoreAlignment lists them in phoneme order for the phonemes taken.
void WriteOffsets(std::ostream& out, const std::string& wav, const Network& net, const Alignment& al,
                  const std::vector<PhoneTime>& truth, const EvalStats& st) {
    // offsetsMs has no entries for phonemes not taken, so the ones taken are worked out again from
    // the alignment to line the offsets up with the phonemes.
    std::vector<bool> taken(truth.size(), false);
    for (int node : al.frameNode)
        if (const int p = net.nodes[node].phone; p >= 0) taken[p] = true;
    out << wav << '\t';
    // Moves on by two only for a phoneme taken. With phonemes 0 and 2 of three taken, offsets 0
    // and 1 go to the first, the second prints nan:nan, and offsets 2 and 3 go to the third.
    size_t k = 0;
    for (size_t p = 0; p < truth.size(); ++p) {
        char item[48];
        if (taken[p] && k + 1 < st.offsetsMs.size()) {
            std::snprintf(item, sizeof item, "%s%.1f:%.1f", p ? " " : "", st.offsetsMs[k], st.offsetsMs[k + 1]);
            k += 2;
        } else {
            std::snprintf(item, sizeof item, "%snan:nan", p ? " " : "");
        }
        out << item;
    }
    out << '\n';
}

// The likelihood per frame of the frames' best states, whatever the transcript: what any
// transcript's alignment is measured against when two recordings are compared.
double FreePerFrame(const ModelSet& models, const Utterance& u) {
    double sum = 0.0;
    for (int t = 0; t < u.frames; ++t) {
        double best = -INFINITY;
        // Scores the frame against the states of all models without any transition scores, so the
        // cost grows with the size of the whole model set.
        for (const TrainHMM& h : models.hmms)
            for (const TrainState& s : h.states) best = std::max(best, s.LogProb(u.Frame(t)));
        sum += best;
    }
    return u.frames ? sum / u.frames : -INFINITY;
}

// Faint noise (some 84 dB below full scale) as long as the recording, seeded by its line.
Utterance NearSilence(const Utterance& like, const DatabaseHeader& header, int seed) {
    const CWaveFrameDef& def = header.frameDef;
    // The fewest samples that hold as many frames: a full window for the last one and a step for
    // each before it. With 100 frames, a step of 160 and a window of 400 this is 99 * 160 + 400 =
    // 16240. It needs at least one frame, which EvaluateList checks beforehand.
    const size_t samples =
        static_cast<size_t>(like.frames - 1) * def.GetNumSamplesBetweenFrames() + def.GetNumSamplesPerFrame();
    std::mt19937 rng(static_cast<unsigned>(seed));
    // A standard deviation of 2 against a full scale of 32768 is 20 * log10(2 / 32768), or about
    // -84 dB.
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::vector<short> wave(samples);
    for (short& s : wave) s = static_cast<short>(std::lround(noise(rng)));
    // The noise takes the same enhancement step as the recordings do in CodeRecording, so that
    // both scores come from features made in the same way.
    if (header.signalEnhancement)
        CEnhance().DoEnhance(wave.data(), wave.size(), 1.0 / def.GetNumSamplesPerSecond(), wave.data());
    Utterance u;
    u.features = ComputeFeatures(wave, def, header.options);
    u.frames = static_cast<int>(u.features.size() / kDim);
    return u;
}

void WriteGop(std::ostream& out, const std::string& wav, const std::vector<double>& scores) {
    out << wav << '\t';
    for (size_t p = 0; p < scores.size(); ++p) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.3f", p ? " " : "", scores[p]);
        out << number;
    }
    out << '\n';
}

// Weighs the right transcript (right: its likelihood per frame on u) against another sentence of
// the list with the nearest number of phonemes on the same speech, and against itself on
// near-silence (raw, and relative to each recording's best free states).
void AddContrast(EvalStats& st, const std::vector<ListLine>& lines, const ListLine& l, const Utterance& u,
                 double right, const ModelSet& models, const DatabaseHeader& header) {
    const LabelRule rule = LabelRule::ForSet(header.phonemeSet);
    // The strict comparison keeps the earliest line on a tie: for 10 phonemes, candidates with 12
    // and then 8 leave the one with 12. Comparing the text rules out repeats of the same sentence.
    // The pointer refers into lines, which must not change while it is in use.
    const ListLine* wrong = nullptr;
    for (const ListLine& o : lines)
        if (o.transcript != l.transcript && o.phonemes > 0 &&
            (!wrong || std::abs(o.phonemes - l.phonemes) < std::abs(wrong->phonemes - l.phonemes)))
            wrong = &o;
    if (wrong) {
        ++st.wrongPairs;
        const double other = PerFrame(models, rule, wrong->transcript, u);
        st.wrongBelow += other < right;
        // A rival at -infinity counts as beaten above, but would make the summed margin infinite.
        // Hence the margins have a pair count of their own.
        if (std::isfinite(other)) st.wrongMargin += right - other, ++st.wrongMarginPairs;
    }
    ++st.silencePairs;
    const Utterance quiet = NearSilence(u, header, l.number);
    const double onQuiet = PerFrame(models, rule, l.transcript, quiet);
    st.silenceBelow += onQuiet < right;
    // Subtracting the free score removes how well each recording suits the models in general. If
    // speech scores -60 against a free -50, and near-silence -55 against -40, the raw score
    // favours near-silence, but the relative ones are -10 and -15 and favour speech by 5.
    const double quietRelative = onQuiet - FreePerFrame(models, quiet);
    const double rightRelative = right - FreePerFrame(models, u);
    st.silenceBelowRelative += quietRelative < rightRelative;
    if (std::isfinite(quietRelative)) st.silenceMargin += rightRelative - quietRelative, ++st.silenceMarginPairs;
}

}  // namespace

EvalStats EvaluateList(const std::string& listPath, const ModelSet& models, const DatabaseHeader& header,
                       const EvalOptions& options, std::ostream& errors) {
    EvalStats total;
    std::ifstream in(listPath);
    if (!in) {
        errors << listPath << ": cannot read the list\n";
        total.failures = 1;
        return total;
    }
    // The list is read in full before any alignment, since AddContrast looks for a wrong sentence
    // among the later lines too.
    std::vector<ListLine> lines;
    std::string text;
    // Blank and comment lines are counted as well, so the number in a message matches the line in
    // the file.
    for (int number = 1; std::getline(in, text); ++number) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text[0] == '#') continue;
        ListLine l;
        l.number = number;
        std::istringstream fields(text);
        std::getline(fields, l.wav, '\t');
        std::getline(fields, l.transcript, '\t');
        // Read without a tab as delimiter, so the rest of the line goes in as it is. A missing
        // field leaves times empty, which later selects CountAlignment instead of ScoreAlignment.
        std::getline(fields, l.times);
        for (const auto& prons : Transcript::Parse(l.transcript).words) l.phonemes += static_cast<int>(prons[0].size());
        lines.push_back(std::move(l));
    }

    const LabelRule rule = LabelRule::ForSet(header.phonemeSet);
    const CWaveFrameDef& def = header.frameDef;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ListLine& l = lines[i];
        // Counts the utterance itself because a failing line never reaches total.Add. Each call
        // must be followed by continue, or the line would be counted twice.
        auto fail = [&](const std::string& what) {
            errors << listPath << ":" << l.number << ": " << (l.wav.empty() ? "" : l.wav + ": ") << what << "\n";
            ++total.utterances;
            ++total.failures;
        };
        if (l.wav.empty() || Transcript::Parse(l.transcript).words.empty()) {
            fail("no recording and transcript separated by a tab");
            continue;
        }
        std::vector<PhoneTime> truth;
        if (!ParsePhoneTimes(l.times, truth)) {
            fail("phone times are not \"start:end\" pairs of seconds");
            continue;
        }
        Utterance u;
        u.wav = l.wav;
        std::string error;
        if (!CodeRecording(u, def, header.options, header.signalEnhancement, error)) {
            fail(error);
            continue;
        }
        // The steps below divide by u.frames, and NearSilence subtracts one from it, so an empty
        // recording has to stop here.
        if (u.frames == 0) {
            fail("shorter than one frame");
            continue;
        }
        if (const std::string silent = SilenceError(u.peakAmplitude); !silent.empty()) {
            fail(silent);
            continue;
        }
        Network net;
        if (!net.Build(models, Transcript::Parse(l.transcript), rule, error)) {
            fail(error);
            continue;
        }
        const Alignment al = ViterbiAlign(net, models, u.features.data(), u.frames);
        if (!al.ok) {
            fail("no alignment of the transcript reaches the end of the recording");
            continue;
        }
        EvalStats st;
        if (l.times.empty()) {
            st = CountAlignment(al, u.frames);
        } else {
            st = ScoreAlignment(net, al, truth, u.frames, def, &error);
            // The alignment is known to be good at this point, so aligned is 0 only when the
            // number of phone times differs from the network's phonemes.
            if (!st.aligned) {
                fail(error);
                continue;
            }
            if (options.offsets) WriteOffsets(*options.offsets, l.wav, net, al, truth, st);
        }
        if (options.gop) WriteGop(*options.gop, l.wav, PhoneGop(net, al, models, u.features.data(), u.frames));
        // The score passed in is formed as in PerFrame, total likelihood over frames, so it can be
        // compared directly with the scores AddContrast computes.
        if (options.contrast) AddContrast(st, lines, l, u, al.logLik / u.frames, models, header);
        total.Add(st);
    }
    return total;
}

int EvalCommand(const std::string& dbPath, const std::string& listPath, const EvalOptions& options,
                std::ostream& out, std::ostream& errors) {
    ModelSet models;
    DatabaseHeader header;
    if (const int rc = ModelSet::Load(dbPath, models, &header); rc != 0) {
        errors << dbPath << ": cannot load the database: " << rc << "\n";
        return 1;
    }
    const EvalStats stats = EvaluateList(listPath, models, header, options, errors);
    // The report is printed even when some lines failed and covers those that were judged; the
    // return value tells the caller about the failures.
    out << stats.Report() << "\n";
    return stats.failures ? 1 : 0;
}

}  // namespace train
