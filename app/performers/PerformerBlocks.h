// The word layout of a waveform panel: one block per word and one per gap
// between two words, each the same range of the recording in the wave area
// (CWaveBlock) and in the information area (CInformationBlock). Points are
// pixels of their area; the offset is the area's origin in the owner window.
#pragma once

#include "platform/CString.h"
#include "platform/gui/Bitmap.h"

struct CPoint {
    LONG x = 0;
    LONG y = 0;
    CPoint() = default;
    CPoint(LONG px, LONG py) : x(px), y(py) {}
    bool operator==(const CPoint&) const = default;
};

class CAlignmentBlock {
public:
    enum Kind : int { KIND_UNSET = 0, KIND_WORD = 1, KIND_GAP = 2, KIND_EMPTY_GAP = 3 };

    CAlignmentBlock() { Reset(); }
    virtual ~CAlignmentBlock() = default;
    CAlignmentBlock(const CAlignmentBlock&) = default;
    CAlignmentBlock& operator=(const CAlignmentBlock&) = default;

    void Reset() {
        m_topLeft = m_topRight = m_bottomRight = m_bottomLeft = m_offset = CPoint(-1, -1);
        m_nKind = KIND_UNSET;
    }
    CPoint GetScreenTopLeftPoint() const { return {m_topLeft.x + m_offset.x, m_topLeft.y + m_offset.y}; }
    CPoint GetScreenBottomRightPoint() const {
        return {m_bottomRight.x + m_offset.x, m_bottomRight.y + m_offset.y};
    }
    CPoint GetTopLeftPoint() const { return m_topLeft; }
    CPoint GetTopRightPoint() const { return m_topRight; }
    CPoint GetBottomRightPoint() const { return m_bottomRight; }
    CPoint GetBottomLeftPoint() const { return m_bottomLeft; }
    void SetTopLeftPoint(CPoint p) { m_topLeft = p; }
    void SetTopRightPoint(CPoint p) { m_topRight = p; }
    void SetOffset(CPoint p) { m_offset = p; }
    int GetKind() const { return m_nKind; }
    void SetKind(int kind) { m_nKind = kind; }

protected:
    // The four corners of the rectangle from its top-left and bottom-right.
    void SetCorners(CPoint topLeft, CPoint bottomRight) {
        m_topLeft = topLeft;
        m_topRight = CPoint(bottomRight.x, topLeft.y);
        m_bottomRight = bottomRight;
        m_bottomLeft = CPoint(topLeft.x, bottomRight.y);
    }

    CPoint m_topLeft, m_topRight, m_bottomRight, m_bottomLeft, m_offset;
    int m_nKind = KIND_UNSET;
};

class CWaveBlock : public CAlignmentBlock {
public:
    void SetWaveBlock(CPoint topLeft, CPoint bottomRight) {
        SetCorners(topLeft, bottomRight);
        m_rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    }
    RECT GetWaveBlock() const { return m_rect; }
    int GetWaveSampleStart() const { return m_nSampleStart; }
    void SetWaveSampleStart(int sample) { m_nSampleStart = sample; }
    int GetWaveSampleEnd() const { return m_nSampleEnd; }
    void SetWaveSampleEnd(int sample) { m_nSampleEnd = sample; }

private:
    int m_nSampleStart = -1;
    int m_nSampleEnd = -1;
    RECT m_rect{-1, -1, -1, -1};
};

class CInformationBlock : public CAlignmentBlock {
public:
    void SetRectBlock(CPoint topLeft, CPoint bottomRight) { SetCorners(topLeft, bottomRight); }
    const CString& GetWord() const { return m_strWord; }
    void SetWord(const CString& word) { m_strWord = word; }
    const CString& GetPhoneme() const { return m_strPhoneme; }
    void SetPhoneme(const CString& phoneme) { m_strPhoneme = phoneme; }

private:
    CString m_strWord;
    CString m_strPhoneme;
};
