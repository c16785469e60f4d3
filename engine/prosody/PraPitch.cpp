/*
 * Holds a pitch track frame by frame, converts between times and 1-based frame numbers, and writes
 * the track out as PitchTier text. Pitch_create has to run before frames are read or filled,
 * because it sizes the frame array and sets the time grid that the conversions and the writer rely
 * on. The path overload of WriteToPitchTier just opens the file and passes the stream to the other
 * overload.
 */
#include "engine/prosody/PraPitch.h"

#include <algorithm>
#include <cmath>
#include <locale>

#include "platform/Paths.h"

int CPraPitchFrame::Pitch_Frame_init(int n) {
    candidates.assign(static_cast<size_t>(n) + 1, CPraPitchCandidate());
    nCandidates = n;
    return 1;
}

void CPraPitchFrame::AllocCandidates(int n) {
    candidates.assign(static_cast<size_t>(n) + 1, CPraPitchCandidate());
}

double CPraPitchFrame::GetFirstCandidateFrequency() const {
    return nCandidates >= 2 ? candidates[1].frequency : 0.0;
}

int CPraPitch::Pitch_create(double xmin, double xmax, long nt, double dt, double t1, double ceiling,
                            int maxnCandidates) {
    m_xmin = xmin;
    m_xmax = xmax;
    m_nx = nt;
    m_dx = dt;
    m_x1 = t1;
    m_ceiling = ceiling;
    m_maxnCandidates = maxnCandidates;
    AllocFrames(nt);
    for (long i = 1; i <= nt; ++i) {
        CPraPitchFrame& frame = GetFrame(i);
        // Room for the full list at once: the tracker fills every frame up to maxnCandidates.
        frame.candidates.reserve(static_cast<size_t>(std::max(maxnCandidates, 1)) + 1);
        // assign keeps the capacity reserved above, so the list can later grow to maxnCandidates
        // without reallocating.
        frame.AllocCandidates(1);
        frame.nCandidates = 1;
    }
    return 1;
}

void CPraPitch::AllocFrames(long n) { m_frames.assign(static_cast<size_t>(n) + 1, CPraPitchFrame()); }

// With x1 = 0.02 and dx = 0.01, t = 0.035 gives floor(1.5) + 1 = 2. The result is not clamped:
// times before x1 give 0 or less and late times exceed nx, so check it before calling GetFrame.
long CPraPitch::SecondToLowIndex(double t) const {
    return static_cast<long>(std::floor((t - m_x1) / m_dx)) + 1;
}

long Sampled_xToLowIndex(const CPraPitch& track, double t) { return track.SecondToLowIndex(t); }

double Sampled_indexToX(const CPraPitch& track, long i) {
    return track.GetX1() + static_cast<double>(i - 1) * track.GetDX();
}

int CPraPitch::WriteToPitchTier(std::fstream& out) const {
    out << "File type = \"ooTextFile\"" << std::endl;
    out << "Object class = \"PitchTier\"" << std::endl;
    out << std::endl;
    out << "xmin = " << m_xmin << std::endl;
    out << "xmax = " << m_xmax << std::endl;
    out << "points: size = " << m_nx << std::endl;
    double t = m_x1;
    for (long i = 1; i <= m_nx; ++i) {
        const CPraPitchFrame& frame = GetFrame(i);
        double f = frame.nCandidates >= 1 ? frame.GetCandidate(1).frequency : 0.0;
        if (PitchOutOfRange(f)) f = 0.0;
        out << "points [" << i << "]:" << std::endl;
        out << "    time = " << t << std::endl;
        out << "    value = " << f << std::endl;
        t += m_dx;
    }
    return 0;
}

int CPraPitch::WriteToPitchTier(const CString& path) const {
    std::fstream out;
    // Set before any number is written, so the decimal separator is a point whatever the global
    // locale is.
    out.imbue(std::locale::classic());
    out.open(platform::MapPath(path).GetString(), std::ios::out | std::ios::trunc);
    if (!out.is_open()) return -1;
    WriteToPitchTier(out);
    out.close();
    return 0;
}
