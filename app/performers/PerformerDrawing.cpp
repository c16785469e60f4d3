// How a panel draws: the waveform and separators into its wave raster, the
// words into its information raster, painting both into the owner's picture,
// and the curves of the result views.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/performers/Performer.h"
#include "audio/ErrorReport.h"
#include "engine/PhonemeSet/ChineseText.h"

namespace {

// COLORREF keeps blue in its high byte and red in its low one, so this is a dark blue and the tone
// pitch colour below is pure red.
constexpr COLORREF kTextShadowColour = 0x85180A;
constexpr COLORREF kTonePitchColour = 0x0000FF;
constexpr int kPitchBreakHz = 30;  // a jump larger than this starts a new piece of the curve
constexpr int kCurveShift = 8;     // pixels the result-view curves sit below their baseline

// The width and height of a rectangle.
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Plots one pitch point: moves (breaks the curve) on unvoiced frames and
// jumps, draws a line otherwise. previous carries the last pitch.
void PitchPoint(platform::RasterPainter& dc, unsigned pitch, unsigned& previous, int x, int y) {
    // Both values become int before the subtraction, since an unsigned difference would wrap when
    // the pitch falls. From 200, a fall to 170 differs by 30 and still draws a line; 169 starts a
    // new piece.
    const bool jump = std::abs(static_cast<int>(pitch) - static_cast<int>(previous)) > kPitchBreakHz;
    if (pitch == 0 || previous == 0 || jump)
        dc.MoveTo(x, y);
    else
        dc.LineTo(x, y);
    // Storing unvoiced zeros too makes the next voiced frame move instead of draw, so no line
    // crosses the silence. Callers start with previous at 0 for the same reason.
    previous = pitch;
}

}  // namespace

// Builds the three rasters the other drawing methods need; until it succeeds DrawWave and
// DrawInformation return ERR_TRANSFER and OnPaint copies nothing. While m_bBackgroundLoaded is
// set, a further call changes nothing, even if the rectangles or backgrounds differ.
int CPerformer::LoadBackgroundBitmap() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_bBackgroundLoaded) return 1;
    const int waveWidth = Width(m_rectWave), waveHeight = Height(m_rectWave);
    const int infoWidth = Width(m_rectInformation), infoHeight = Height(m_rectInformation);
    if (waveWidth <= 0 || waveHeight <= 0 || infoWidth <= 0 || infoHeight <= 0) {
        CErrorReport::LogInformation(1, "<LoadBackgroundBitmap> Create Memory DC failed. ");
        return ERR_CREATE;
    }
    // The background is copied from its top-left corner without stretching; with a null handle the
    // new bitmap stays as constructed.
    const auto fromBackground = [](HBITMAP background, int width, int height) {
        auto bitmap = std::make_unique<platform::Bitmap>(width, height);
        if (background != nullptr) platform::RasterPainter(*bitmap).Copy(0, 0, width, height, *background, 0, 0);
        return bitmap;
    };
    m_pCleanWaveBitmap = fromBackground(m_hWaveBackground, waveWidth, waveHeight);
    // The wave area has two rasters: DrawWave draws into the clean one, and OnPaint copies this
    // one, which starts as its duplicate.
    m_pWaveBitmap = std::make_unique<platform::Bitmap>(*m_pCleanWaveBitmap);
    m_pInformationBitmap = fromBackground(m_hInformationBackground, infoWidth, infoHeight);
    // The new rasters carry no highlight or indicator, so the flags that record them are cleared,
    // while the number of flags stays the same.
    m_Highlighted.assign(m_Highlighted.size(), 0);
    m_bIndicatorShown = false;
    m_bBackgroundLoaded = 1;
    Invalidate(WaveScreenRect());
    Invalidate(InformationScreenRect());
    return 1;
}

// The two areas are chosen independently: the wave by the play option, the text by the high four
// bits of the low byte of m_nShowingOption. A failed wave returns at once, so the information area
// is then not drawn.
int CPerformer::DrawBackground(int bTextEnabled) {
    if (GetPlayOption() == kShowWave) {
        const int result = DrawWave(1);
        if (result < 0) {
            CErrorReport::LogInformation(1, "Draw wave fails in [%s]", "int CPerformer::DrawBackground(int)");
            return result;
        }
    }
    if ((m_nShowingOption & 0xF0) == kShowText) {
        const int result = DrawInformation(bTextEnabled);
        if (result < 0) {
            CErrorReport::LogInformation(1, "Draw information fails in [%s]", "int CPerformer::DrawBackground(int)");
            return result;
        }
    }
    return 1;
}

// Sets one pixel per sample, without joining lines, over the non-silent range. With 30000 samples
// on 300 pixels, xScale is 0.01 and about 100 samples share a column, which gives the solid shape
// of the wave.
void CPerformer::PlotWave(platform::RasterPainter& dc) const {
    DWORD count = 0;
    const short* samples = Samples(count);
    const int width = Width(m_rectWave), height = Height(m_rectWave);
    if (samples == nullptr || m_nNoSilentWaveLength <= 0) return;
    const int start = m_nNoSilentWaveStart;
    // The end is held to the last sample present. The count is widened to a signed type first, so
    // a count of 0 gives -1 and both loops are skipped instead of wrapping to a huge index.
    const int last = std::min<long long>(m_nNoSilentWaveEnd, static_cast<long long>(count) - 1);
    int peak = 0;
    for (int s = start; s <= last; ++s) peak = std::max(peak, std::abs(static_cast<int>(samples[s])));
    const double xScale = static_cast<double>(width) / m_nNoSilentWaveLength;
    // The loudest sample reaches 9/20 of the height from the middle, leaving a margin above and
    // below. With height 200 and peak 10000 the scale is 0.009, so the samples stay between y 10
    // and y 190.
    const double yScale = peak > 0 ? (height * 9.0 / 20.0) / peak : 0.0;  // silence: the middle line
    const int middle = height / 2;
    CErrorReport::LogInformation(5, "<DrawWave> m_nNoSilentWaveStart = %d, m_nNoSilentWaveEnd = %d", start,
                                 m_nNoSilentWaveEnd);
    CErrorReport::LogInformation(5, "<DrawWave> Max Y = %f", double(peak));
    for (int i = 0; start + i <= last && i <= m_nNoSilentWaveEnd - start + 1; ++i)
        dc.SetPixel(static_cast<int>(i * xScale), static_cast<int>(middle - samples[start + i] * yScale), m_crWave);
}

// Draws into the clean raster over what is already there. With bWaveEnabled 0 only the separators
// are added.
int CPerformer::DrawWave(int bWaveEnabled) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_pCleanWaveBitmap) return ERR_TRANSFER;
    platform::RasterPainter dc(*m_pCleanWaveBitmap);
    if (bWaveEnabled) {
        PlotWave(dc);
        DrawTonePitchIfChinese(dc);
    }
    const int height = Height(m_rectWave);
    dc.SetPen(m_crSeparator, 1);
    for (int i = 0; i < m_nBlockCount; ++i) {
        const RECT r = m_WaveBlocks[std::size_t(i)].GetWaveBlock();
        // The last block draws no edge, the first only its right one, and the blocks between both.
        // Of four blocks, block 0 gives its right edge, blocks 1 and 2 give both sides, and block
        // 3 gives none.
        if (i + 1 < m_nBlockCount) {
            dc.MoveTo(r.right, 0);
            dc.LineTo(r.right, height);
        }
        if (i > 0 && i + 1 < m_nBlockCount) {
            dc.MoveTo(r.left, 0);
            dc.LineTo(r.left, height);
        }
    }
    // The displayed raster must be renewed before the area is invalidated, because a repaint
    // copies that raster and not the clean one.
    RecomposeWave();
    Invalidate(WaveScreenRect());
    return 1;
}

void CPerformer::DrawTonePitchIfChinese(platform::RasterPainter& dc) const {
    const bool chinese = m_objUtterance.IsAnalyzingChinese();
    CErrorReport::LogInformation(5, "<CPerformer::DrawTonePitchIfChinese> is-analyzing-chinese=%d", int(chinese));
    if (!chinese || m_nNoSilentWaveLength <= 1) return;
    dc.SetPen(kTonePitchColour, 2);
    DrawPitchContourForFinals(dc, Width(m_rectWave), Height(m_rectWave), 0);
}

// Draws, for each word with at least two phonemes, the pitch of the phoneme at index 1. All words
// share one scale, taken from the peak of the whole non-silent range, so their heights can be
// compared. The peak lands at y = nShift and zero pitch would lie at nHeight + nShift.
void CPerformer::DrawPitchContourForFinals(platform::RasterPainter& dc, int nWidth, int nHeight, int nShift) const {
    const CWaveFrame* frames = m_objUtterance.GetWaveFrameArray();
    if (frames == nullptr || m_nFrameShift <= 0) return;
    const long long numFrames = m_objUtterance.GetNumFrames();
    dc.MoveTo(0, nHeight);
    const long long first = m_nNoSilentWaveStart / m_nFrameShift;
    // The frame that holds the end sample is not counted. With start 1600, end 8000 and a shift of
    // 160, first is 10 and count is 40, so the peak is sought in frames 10 to 49.
    const long long count = m_nNoSilentWaveEnd / m_nFrameShift - first;
    unsigned peak = 0;
    for (long long f = first; f < first + count && f < numFrames; ++f) peak = std::max(peak, frames[f].GetPerceptedPitch());
    if (peak == 0 || count <= 0) return;  // an unvoiced sentence has no contour
    const double yScale = static_cast<double>(nHeight) / peak;
    const double xScale = static_cast<double>(nWidth) / static_cast<double>(count);
    for (DWORD w = 0; w < m_objUtteranceAlignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = m_objUtteranceAlignment[w];
        if (word.GetNumPhonemes() < 2) continue;
        // Resetting this for each word keeps the curve of one word from being joined to that of
        // the next.
        unsigned previous = 0;
        // Frame numbers count from the start of the recording, hence first is subtracted for x. In
        // a word of exactly two phonemes, start frame 2 lies one past the last phoneme and serves
        // as its end.
        for (long long f = word.GetPhonemeStartFrame(1); f < word.GetPhonemeStartFrame(2) && f < numFrames; ++f) {
            const unsigned p = frames[f].GetPerceptedPitch();
            PitchPoint(dc, p, previous, static_cast<int>((f - first) * xScale),
                       static_cast<int>(nHeight - p * yScale + nShift));
        }
    }
}

// Without a language object a built-in bold font is used, and only its character set depends on
// the language class.
LOGFONT CPerformer::SentenceFont(int l2Type) const {
    if (m_pLanguage != nullptr) return m_pLanguage->GetSentenceFont(l2Type);
    LOGFONT font{};
    font.lfHeight = -14;
    font.lfWeight = FW_BOLD;
    font.lfCharSet = l2Type == CPerformerLanguage::L2_CHINESE ? 136 : l2Type == CPerformerLanguage::L2_JAPANESE ? 128 : 0;
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", "DejaVu Sans");
    return font;
}

void CPerformer::DrawColorText(platform::RasterPainter& dc, RECT* pRect, const CString& szDraw, UINT nFormat, int b3D,
                               COLORREF color, BYTE byType) const {
    const int l2 = m_objAudioWave.GetL2Type();
    LOGFONT font = SentenceFont(l2);
    CString text = szDraw;
    // The character set must change together with the bytes of the text. Both are settled before
    // any drawing, so the shadow and the text on top of it show the same characters.
    if (byType == 0 && l2 == CPerformerLanguage::L2_CHINESE && m_pLanguage != nullptr &&
        m_pLanguage->GetChineseScript() == 2) {
        text = ConvertBig5ToGB(text);
        font.lfCharSet = 134;
    }
    if (b3D) {
        // The shadow goes one pixel right and down in a copy of the rectangle, and is drawn first
        // so that the text covers it.
        RECT shadow{pRect->left + 1, pRect->top + 1, pRect->right + 1, pRect->bottom + 1};
        dc.DrawText(text.GetString(), shadow, nFormat, font, kTextShadowColour);
    }
    dc.DrawText(text.GetString(), *pRect, nFormat, font, color);
}

int CPerformer::DrawInformation(int bTextEnabled) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CErrorReport::LogInformation(5, "%s - %d ", "int CPerformer::DrawInformation(int)", bTextEnabled);
    if (!m_pInformationBitmap) return ERR_TRANSFER;
    platform::RasterPainter dc(*m_pInformationBitmap);
    dc.SetPen(m_crSeparator, 1);
    for (int i = 0; i < m_nBlockCount; ++i) {
        const CInformationBlock& block = m_InformationBlocks[std::size_t(i)];
        // An empty gap gets no separator either. Other blocks draw only their left edge, so the
        // right edge of the last block has no line.
        if (block.GetKind() == CAlignmentBlock::KIND_EMPTY_GAP) continue;
        dc.MoveTo(block.GetTopLeftPoint().x, block.GetTopLeftPoint().y);
        dc.LineTo(block.GetBottomLeftPoint().x, block.GetBottomLeftPoint().y);
        if (block.GetKind() == CAlignmentBlock::KIND_WORD && bTextEnabled) {
            // These are coordinates within the information area, without the block's offset,
            // because the raster itself starts at that area's origin.
            RECT r{block.GetTopLeftPoint().x, block.GetTopLeftPoint().y, block.GetBottomRightPoint().x,
                   block.GetBottomRightPoint().y};
            DrawColorText(dc, &r, block.GetWord(), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, 1, m_crFont, 0);
            CErrorReport::LogInformation(5, "DrawInformation %s - [%s] [%d,%d,%d,%d]", "CPerformer",
                                         block.GetWord().GetString(), int(r.left), int(r.top), int(r.right),
                                         int(r.bottom));
        }
    }
    Invalidate(InformationScreenRect());
    return 1;
}

int CPerformer::OnPaint(platform::RasterPainter& dc) {
    // The drawing methods hold the same lock, so a paint on the UI thread cannot copy a raster
    // halfway through their work.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_bBackgroundLoaded || !m_pWaveBitmap || !m_pInformationBitmap) return 1;
    dc.Copy(m_ptWaveOrigin.x, m_ptWaveOrigin.y, m_pWaveBitmap->Width(), m_pWaveBitmap->Height(), *m_pWaveBitmap, 0, 0);
    dc.Copy(m_ptInformationOrigin.x, m_ptInformationOrigin.y, m_pInformationBitmap->Width(),
            m_pInformationBitmap->Height(), *m_pInformationBitmap, 0, 0);
    return 1;
}

// ---- result views ----

int CPerformer::XOfFrame(DWORD frame) const {
    // A frame is placed by its first sample: frame 10 with a shift of 160 is sample 1600.
    return GetXLocationBySample(static_cast<int>(frame * static_cast<DWORD>(m_nFrameShift)));
}

void CPerformer::DrawBlockLeftEdges(platform::RasterPainter& dc) const {
    const int height = Height(m_rectWave);
    dc.SetPen(m_crSeparator, 1);
    // The last block is left out, so four blocks give three lines and a single block gives none.
    for (int i = 0; i + 1 < m_nBlockCount; ++i) {
        const int x = m_WaveBlocks[std::size_t(i)].GetWaveBlock().left;
        dc.MoveTo(x, 0);
        dc.LineTo(x, height);
    }
}

void CPerformer::DrawingWave(platform::RasterPainter* dc, int bLine) const {
    if (dc == nullptr) {
        CErrorReport::LogInformation(5, "<DrawingWave> hDC is NULL");
        return;
    }
    DWORD count = 0;
    if (Samples(count) == nullptr) {
        CErrorReport::LogInformation(5, "<DrawingWave> psWaveBuffer is NULL");
        return;
    }
    // The order decides what lies on top: the separators cross the wave, and the tone pitch is
    // drawn over both. Each step that draws lines sets its own pen.
    PlotWave(*dc);
    if (bLine) DrawBlockLeftEdges(*dc);
    DrawTonePitchIfChinese(*dc);
}

// Gives the inclusive frame range of the non-silent part, held to the frames present, and returns
// its length. Callers check first that m_nFrameShift is above 0, as it divides here. The length
// can be 0 or negative, so they also test it before scaling. With start 800, end 4000 and shift 80
// the range is 10 to 49; if only 30 frames exist it ends at 29 and the length is 20.
long long CPerformer::ResultFrames(long long& first, long long& last, const char* who) const {
    first = m_nNoSilentWaveStart / m_nFrameShift;
    last = std::min<long long>(m_nNoSilentWaveEnd / m_nFrameShift - 1,
                               static_cast<long long>(m_objUtterance.GetNumFrames()) - 1);
    const long long count = last - first + 1;
    CErrorReport::LogInformation(5, "%s (nStartFrame, nEndFrame, nFrameNum) = (%d, %d, %d)", who, int(first),
                                 int(last), int(count));
    return count;
}

void CPerformer::DrawingPitch(platform::RasterPainter* dc, int bLine) const {
    if (dc == nullptr) {
        CErrorReport::LogInformation(5, "<DrawingPitch> hDC is NULL");
        return;
    }
    const int width = Width(m_rectWave), height = Height(m_rectWave);
    dc->SetPen(m_crWave, m_nPitchPenWidth);
    const CWaveFrame* frames = m_objUtterance.GetWaveFrameArray();
    if (m_nNoSilentWaveLength > 1 && frames != nullptr && m_nFrameShift > 0) {
        // Chinese shows only the contour of each word's second phoneme; other languages show every
        // frame of the range. Both use two thirds of the height and the same downward shift.
        if (m_objUtterance.IsAnalyzingChinese()) {
            DrawPitchContourForFinals(*dc, width, height * 2 / 3, kCurveShift);
        } else {
            const int y0 = height * 2 / 3;
            dc->MoveTo(0, y0);
            long long first = 0, last = 0;
            const long long count = ResultFrames(first, last, "<DrawingPitch>");
            unsigned peak = 0;
            for (long long f = first; f <= last; ++f) peak = std::max(peak, frames[f].GetPerceptedPitch());
            CErrorReport::LogInformation(5, "<DrawingPitch> (nMaxPitch) = (%d)", int(peak));
            if (peak > 0 && count > 0) {
                // With height 300 the baseline y0 is 200, so the peak lands at y 8 and half the
                // peak at y 108.
                const double yScale = (height * 2.0 / 3.0) / peak;
                unsigned previous = 0;
                for (long long k = 0; k < count; ++k) {
                    const unsigned p = frames[first + k].GetPerceptedPitch();
                    PitchPoint(*dc, p, previous, static_cast<int>(k * width / count),
                               static_cast<int>(y0 - p * yScale + kCurveShift));
                }
            }
        }
    }
    if (bLine) DrawBlockLeftEdges(*dc);
}

void CPerformer::DrawingIntensity(platform::RasterPainter* dc, int bLine) const {
    if (dc == nullptr) {
        CErrorReport::LogInformation(5, "<DrawingIntensity> hDC is NULL");
        return;
    }
    const int width = Width(m_rectWave), height = Height(m_rectWave);
    const CWaveFrame* frames = m_objUtterance.GetWaveFrameArray();
    dc->SetPen(m_crWave, m_nPitchPenWidth);
    if (frames != nullptr && m_nFrameShift > 0) {
        const int y0 = height * 2 / 3;
        long long first = 0, last = 0;
        const long long count = ResultFrames(first, last, "<DrawingIntensity>");
        float peak = 0.0f;
        for (long long f = first; f <= last; ++f) peak = std::max(peak, frames[f].GetEnergy());
        CErrorReport::LogInformation(5, "<DrawingIntensity> (nMaxIntensity) = (%f)", double(peak));
        if (count > 0) {
            // If no frame has energy above 0, the scale is 0 and the curve is a flat line
            // kCurveShift below y0.
            const double yScale = peak > 0.0f ? (height * 2.0 / 3.0) / peak : 0.0;
            dc->MoveTo(0, y0);
            // Kept outside the loop so that the closing line can run on at the last height. With
            // width 400 and 40 frames the last point is at x 390, and that line fills the rest.
            // Unlike pitch, the curve is never broken.
            int y = y0;
            for (long long k = 0; k < count; ++k) {
                y = static_cast<int>(y0 - frames[first + k].GetEnergy() * yScale + kCurveShift);
                dc->LineTo(static_cast<int>(k * width / count), y);
            }
            dc->LineTo(width, y);
        }
    }
    if (bLine) DrawBlockLeftEdges(*dc);
}
