/*
 * Keeps a text log of uploaded scores, one line per call, on a stream that Open creates and Close
 * releases. While no stream is open, writing does nothing, so callers need not check whether Open
 * succeeded.
 */
#include "app/shell/ScoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "app/web/WebLog.h"

bool CScoreFile::Open(const CString& folder) {
    Close();
    m_strPath = folder + "Scores.txt";
    const int fd = ::open(m_strPath.GetString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);  // a file left by an earlier run keeps its own mode otherwise
    m_file = ::fdopen(fd, "w");
    // Once fdopen succeeds the stream owns the descriptor and fclose releases it; on failure it
    // must be closed here.
    if (!m_file) ::close(fd);
    return m_file != nullptr;
}

void CScoreFile::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

CString CScoreFile::RequestTail(const CString& request) {
    // The plain marker is looked for through the whole request first, so it wins even when an
    // encoded one stands earlier.
    for (const char* marker : {"<AutoData>", "%3CAutoData%3E"}) {
        const int at = request.Find(marker);
        if (at >= 0) return request.Mid(at);
    }
    return request;
}

void CScoreFile::WriteToScoreFile(const CString& strScores, int nTotalScore, int nPronScore, int nPitchScore,
                                  int nTimingScore, int nIntensityScore) {
    if (!m_file) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // fprintf's %d ignores the locale's digit grouping: no locale switch is needed.
    std::fprintf(m_file, "[%04d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec);
    std::fprintf(m_file, "Total=%3d, Pronunciation=%3d, Pitch=%3d, Timing=%3d, Intensity=%3d, ", nTotalScore,
                 nPronScore, nPitchScore, nTimingScore, nIntensityScore);
    // Masking follows the cut because a request without a marker is kept whole, session id
    // included.
    const CString tail = web::MaskSessionId(RequestTail(strScores));
    std::fputs(tail.GetString(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}
