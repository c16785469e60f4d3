/*
 * Turns a finished live utterance into score texts for the window, optional sound files and a
 * SCORE reply for the movie. PostProcess drives it: it resets the per-utterance state, fetches
 * scores and alignment from the aligner, saves the recording, then builds and sends the reply. The
 * static helpers format the reply's parts from their arguments alone. m_nPoolIndex stays -1 unless
 * the whole path to the reply has run.
 */
#include "app/movie/SendScoresFunc.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/movie/FlashSender.h"
#include "app/performers/AutoRecordingAlignment.h"
#include "audio/ErrorReport.h"
#include "platform/Paths.h"

namespace {

constexpr int kMaxCount = 100;

// The decimal digits of text read as a number: an optional sign, then digits
// up to the first other character; saturating at the int32 limits.
std::int32_t ReadSaturating(const std::string& text) {
    // Text without digits gives 0, and "-12ab" gives -12.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // The negative limit is one larger (2147483648 against 2147483647); widening to 64 bits before
    // the minus keeps the negation from overflowing.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps value small enough that the next multiplication by 10 cannot
        // overflow, however long the digits run.
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

// Pads with spaces to three characters: 7 becomes "  7", 85 becomes " 85" and 100 stays as it is.
CString CSendScoresFunc::ShowScoreIntegerFlash(int nScore) {
    CString text;
    if (nScore < 10) {
        text.Format("  %d", nScore);
    } else if (nScore < 100) {
        text.Format(" %d", nScore);
    } else {
        text.Format("%d", nScore);
    }
    return text;
}

// Gives one whole-number mean per word, so the entries match the reply's WordNum. Grades 80, 75
// and 90 sum to 245 and give 81; if only the first two were graded, 155 / 3 gives 51.
CString CSendScoresFunc::WordScores(const CUtteranceAlignment& alignment) {
    CString list;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = alignment[w];
        const CWordGrade& grade = word.GetWordGrade();
        const DWORD phonemes = word.GetNumPhonemes();
        std::int64_t sum = 0;
        // A word whose grade holds fewer phonemes (not graded) adds 0 for the rest.
        const DWORD graded = std::min<DWORD>(phonemes, grade.GetNumPhonemes());
        for (DWORD p = 0; p < graded; ++p) sum += grade.GetPronunciationGrade(p);
        const std::int64_t mean = phonemes == 0 ? 0 : sum / static_cast<std::int64_t>(phonemes);
        CString item;
        item.Format(w == 0 ? "%lld" : ",%lld", static_cast<long long>(mean));
        list += item;
    }
    return list;
}

// Multiplies each score by the number read from the session text with the index appended, joins
// the products and removes the zeros. Session "12" and index 3 give 123; scores 80, 75, 90, 60,
// 100 then give 9840, 9225, 11070, 7380, 12300, and the text "98492251117738123".
CString CSendScoresFunc::VData(const CString& sessionNumber, int poolIndex, const std::array<int, 5>& scores) {
    CString joined;
    joined.Format("%s%d", static_cast<const char*>(sessionNumber), poolIndex);
    // A long session number saturates: "1234567890" with index 3 reads as 2147483647.
    const std::int64_t k = ReadSaturating(joined.str());
    std::string digits;
    for (const int score : scores) {
        // The product in 64 bits, kept as its low 32 bits: the wrap of 32-bit arithmetic, defined.
        const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(k * score));
        // A wrapped product can be negative, and its minus sign stays in the text: 2147483647 x 2
        // adds "-2".
        digits += std::to_string(product);
    }
    std::string out;
    for (const char c : digits) {
        // Five scores of 0 therefore leave an empty text.
        if (c != '0') out += c;
    }
    return CString(out.c_str());
}

CString CSendScoresFunc::ScoreReply(int poolIndex, const std::array<int, 5>& scores,
                                    const CUtteranceAlignment& alignment, const CString& sessionNumber) {
    CString reply;
    // The temporary strings live until Format returns, so their pointers stay valid for the call.
    reply.Format("<FlashGame APReturn=\"SCORE\" SentenceIdx=\"%d\" Score=\"%d,%d,%d,%d,%d\" WordNum=\"%u\" "
                 "WScores=\"%s\" VData=\"%s\" />",
                 poolIndex, scores[0], scores[1], scores[2], scores[3], scores[4],
                 static_cast<unsigned>(alignment.GetNumWordAlignments()),
                 static_cast<const char*>(WordScores(alignment)),
                 static_cast<const char*>(VData(sessionNumber, poolIndex, scores)));
    return reply;
}

void CSendScoresFunc::BeginUtterance() {
    // The count runs from 0 to 100 and then restarts, so debug file names come round again.
    if (++m_nCount > kMaxCount) m_nCount = 0;
    if (m_pView) m_pView->ClearScores();
    // Cleared first, so a failed utterance does not leave the previous sentence's index behind.
    m_nPoolIndex = -1;
}

void CSendScoresFunc::ShowCountInDebug() {
    if (!m_bDBug || !m_pView) return;
    std::array<CString, 5> texts;
    // Only the first text carries the count; the other four are shown empty.
    texts[0].Format("%d", m_nCount);
    m_pView->ShowScores(texts);
}

void CSendScoresFunc::SaveUtterance(COAudioWave& owv, int poolIndex) {
    if (m_bDBug) {
        CString path;
        path.Format("%s\\Documents\\flash-%d-%d.owv", static_cast<const char*>(m_strWorkingFolder), poolIndex,
                    m_nCount);
        const CString mapped = platform::MapPath(path);
        // A failed save is logged and nothing more; the score still goes out.
        if (owv.Save(mapped, true) < 0) {
            dLog(CErrorReport::LOG_ERROR, "CSendScoresFunc - PostProcess: cannot save [%s]",
                 static_cast<const char*>(mapped));
        }
    }
    // The folder is copied under the lock and the file written after its release, so no other
    // holder waits for the disk.
    CString folder;
    {
        std::lock_guard<std::mutex> hold(m_saveLock);
        if (m_bSaveUserWav) folder = m_strSaveUserWavFolder;
    }
    if (!folder.IsEmpty()) {
        // The last three digits of "000" followed by the sentence number: the sentence list's names.
        CString number;
        // Index 0 gives "0001" and so "001.wav"; index 11 gives "00012" and so "012.wav".
        number.Format("000%d", poolIndex + 1);
        CString path = platform::WithTrailingSlash(platform::MapPath(folder));
        path += number.Right(3) + ".wav";
        if (owv.Save(path, COAudio::AUDIO_WAVE, false) < 0) {
            dLog(CErrorReport::LOG_ERROR, "CSendScoresFunc - PostProcess: cannot save [%s]",
                 static_cast<const char*>(path));
        }
    }
}

void CSendScoresFunc::PostProcess(CRTMultiUttAlignment* pMUA, int nAlignmentRetVal) {
    BeginUtterance();
    if (nAlignmentRetVal != 0 || pMUA == nullptr) {
        ShowCountInDebug();
        dLog(CErrorReport::LOG_DEBUG, "CSendScoresFunc - PostProcess [Error]");
        return;
    }
    // A failed alignment has already returned, so it neither suspends processing nor ends the
    // recording look.
    if (m_pController) m_pController->SuspendProcessing();
    if (m_pView) m_pView->EndRecordingLook();

    int poolIndex = -1;
    std::array<int, 5> scores{};
    // The order matters: the first call supplies poolIndex, which the second takes. m_Alignment
    // from the second is what ScoreReply reads below.
    if (!pMUA->GetUtteranceScores(poolIndex, scores[0], scores[1], scores[2], scores[3], scores[4]) ||
        !pMUA->GetOutputResults(m_Utterance, m_Alignment, m_AudioWave, poolIndex)) {
        ShowCountInDebug();
        dLog(CErrorReport::LOG_DEBUG, "CSendScoresFunc - PostProcess [Error]");
        return;
    }
    if (m_pView) {
        std::array<CString, 5> texts;
        for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = ShowScoreIntegerFlash(scores[i]);
        m_pView->ShowScores(texts);
    }
    // The recording is in its folder before the movie hears the score: a page may fetch or
    // upload it as soon as the score arrives.
    if (m_bWorkingFolder) {
        COAudioWave owv;
        if (pMUA->GetOutputOwv(owv)) SaveUtterance(owv, poolIndex);
    }
    // Without a view the session is empty, and VData works from the index alone.
    const CString session = m_pView ? m_pView->SessionNumber() : CString();
    const CString reply = ScoreReply(poolIndex, scores, m_Alignment, session);
    const bool sent = m_pFlashSender && m_pFlashSender->SendClientMsg(reply);
    // Set even when sending failed, and before the result buttons are enabled, since the results
    // exist here either way.
    m_nPoolIndex = poolIndex;
    if (m_pView) {
        m_pView->EnableResultButtons(true);
        m_pView->ShowLiveResult();
    }
    dLog(CErrorReport::LOG_DEBUG, "CSendScoresFunc - PostProcess [%s]",
         sent ? static_cast<const char*>(reply) : "Error");
}
