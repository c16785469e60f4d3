/*
 * Converts durations and frame numbers to one another's scale and moves frame definitions and
 * frame records to and from blank-separated text. Loading and saving first switch the stream to
 * the classic locale through a scoped guard, so files read the same under any user setting. A
 * frame's features go straight into the vector attached by Init, which must therefore be called
 * before a record with features is loaded.
 */
#include "engine/frontend/WaveFrame.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <locale>
#include <ostream>

namespace {

// Numbers in engine files are always in the classic "C" form; the caller's locale comes back after.
class ClassicLocale {
public:
    // imbue returns the locale it replaces, so one call both switches and remembers. Without the
    // switch, a locale with digit grouping could write 22050 as "22,050".
    explicit ClassicLocale(std::ios_base& stream)
        : m_stream(stream), m_saved(stream.imbue(std::locale::classic())) {}
    // Runs on every way out of the caller, including the early return for a refused record.
    ~ClassicLocale() { m_stream.imbue(m_saved); }
    ClassicLocale(const ClassicLocale&) = delete;
    ClassicLocale& operator=(const ClassicLocale&) = delete;

private:
    std::ios_base& m_stream;
    std::locale m_saved;
};

// Shortest text that reads back as the same float.
void WriteFloat(std::ostream& out, float value) {
    // The shortest form of a float is well under 32 characters, so the conversion cannot run out
    // of room.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, result.ptr - buffer);
}

// Only file streams can be unopened; a string stream, for example, gives false.
bool IsUnopenedFile(const std::istream& in) {
    if (auto* f = dynamic_cast<const std::ifstream*>(&in)) return !f->is_open();
    if (auto* f = dynamic_cast<const std::fstream*>(&in)) return !f->is_open();
    return false;
}

}  // namespace

bool CWaveFrameDef::operator==(const CWaveFrameDef& other) const {
    return m_dwSamplesPerSecond == other.m_dwSamplesPerSecond &&
           m_dwBitsPerSample == other.m_dwBitsPerSample && m_dwSamplesPerFrame == other.m_dwSamplesPerFrame &&
           m_dwSamplesBetweenFrames == other.m_dwSamplesBetweenFrames;
}

DWORD CWaveFrameDef::SecondsToNumFrames(double seconds) const {
    if (m_dwSamplesBetweenFrames == 0) return 0;
    // Rounds to the nearest frame: one second at rate 22050 and step 220 is 100.23 steps, hence
    // 100 frames.
    return static_cast<DWORD>(
        std::floor(static_cast<double>(m_dwSamplesPerSecond) * seconds / m_dwSamplesBetweenFrames + 0.5));
}

double CWaveFrameDef::FrameBoundarySec(double frame) const {
    if (m_dwSamplesPerSecond == 0) return 0.0;
    // The cast keeps the subtraction out of unsigned arithmetic, which would wrap for a window
    // shorter than the step. Window 551 and step 220 give 165.5, so frame 10 begins at 2365.5 /
    // 22050, about 0.107 s.
    const double windowCentreOffset = (static_cast<double>(m_dwSamplesPerFrame) - m_dwSamplesBetweenFrames) / 2.0;
    return (frame * m_dwSamplesBetweenFrames + windowCentreOffset) / m_dwSamplesPerSecond;
}

int CWaveFrameDef::Load(std::istream& in) {
    ClassicLocale classic(in);
    in >> m_dwSamplesPerSecond >> m_dwBitsPerSample >> m_dwSamplesPerFrame >> m_dwSamplesBetweenFrames;
    return in.eof() ? -1 : 0;
}

int CWaveFrameDef::Save(std::ostream& out) const {
    ClassicLocale classic(out);
    out << m_dwSamplesPerSecond << ' ' << m_dwBitsPerSample << ' ' << m_dwSamplesPerFrame << ' '
        << m_dwSamplesBetweenFrames;
    return 0;
}

int CWaveFrame::Load(std::istream& in) {
    if (in.fail() || IsUnopenedFile(in)) return -1;
    ClassicLocale classic(in);
    // The header is read into locals so that a refused record leaves the frame as it was.
    DWORD count = 0;
    float energy = 0.0f, dcEnergy = 0.0f, perceptedEnergy = 0.0f;
    DWORD pitch = 0, perceptedPitch = 0;
    in >> count >> energy >> dcEnergy >> perceptedEnergy >> pitch >> perceptedPitch;
    if (count > m_dwFeatureCapacity) {
        // The record does not fit the attached vector: a format error.
        in.setstate(std::ios_base::failbit);
        return -1;
    }
    // Only the count changes, not the capacity, so a longer record can still be loaded after a
    // short one.
    m_dwNumOfFeatures = count;
    m_fEnergy = energy;
    m_fDCEnergy = dcEnergy;
    m_fPerceptedEnergy = perceptedEnergy;
    m_dwPitch = pitch;
    m_dwPerceptedPitch = perceptedPitch;
    for (DWORD i = 0; i < count; ++i) in >> m_pFeatures[i];
    return 0;
}

int CWaveFrame::Save(std::ostream& out) const {
    if (out.fail()) return -1;
    ClassicLocale classic(out);
    out << m_dwNumOfFeatures << ' ';
    WriteFloat(out, m_fEnergy);
    out << ' ';
    WriteFloat(out, m_fDCEnergy);
    out << ' ';
    WriteFloat(out, m_fPerceptedEnergy);
    out << ' ' << m_dwPitch << ' ' << m_dwPerceptedPitch;
    for (DWORD i = 0; i < m_dwNumOfFeatures; ++i) {
        out << ' ';
        WriteFloat(out, m_pFeatures[i]);
    }
    return 0;
}
