// CScoreFile: the local record of every test score the program uploaded, the
// file "Scores.txt" in the program's private temporary folder. It is opened
// (emptied) at start-up, gains one flushed line per upload and is closed when
// the main window goes. A line: the local time "[yyyy-mm-dd hh:mm:ss] ", the
// five scores "Total=%3d, Pronunciation=%3d, Pitch=%3d, Timing=%3d,
// Intensity=%3d", ", ", the request from its auto data on (the whole request
// when it has none) and a line end. The session id never reaches the file: it
// stands as "***", as in the web client's log lines.
//
// The file is created 0600 and never through a symbolic link. Numbers are
// written without the process locale. Use from one thread (the UI thread).
#pragma once

#include <cstdio>

#include "platform/CString.h"

class CScoreFile {
public:
    CScoreFile() = default;
    ~CScoreFile() { Close(); }
    CScoreFile(const CScoreFile&) = delete;
    CScoreFile& operator=(const CScoreFile&) = delete;

    // Opens "<folder>Scores.txt" (folder ends in '/'), emptying it. False
    // when it cannot be made; writing is then skipped.
    bool Open(const CString& folder);
    bool IsOpen() const { return m_file != nullptr; }
    const CString& GetPath() const { return m_strPath; }
    void Close();

    void WriteToScoreFile(const CString& strScores, int nTotalScore, int nPronScore, int nPitchScore,
                          int nTimingScore, int nIntensityScore);

    // The part of a request that the file keeps: from its first "<AutoData>"
    // (or its percent-encoded form) on, else all of it.
    static CString RequestTail(const CString& request);

private:
    std::FILE* m_file = nullptr;
    CString m_strPath;
};
