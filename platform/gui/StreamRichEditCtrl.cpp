/*
 * Pulls a document through the reader callback in pieces, parses it into runs and appends each run
 * to the attached control with its own style. The callback consumes the string behind its cookie,
 * so SetText streams from a copy. The runs are kept even when no control is attached.
 */
#include "platform/gui/StreamRichEditCtrl.h"

#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

DWORD MEditStreamInCallback(std::uintptr_t dwCookie, BYTE* pbBuff, LONG cb, LONG* pcb) {
    auto* text = reinterpret_cast<CString*>(dwCookie);
    const std::string& s = text->str();
    // A negative cb counts as 0. With 5000 bytes and a 4096-byte buffer, successive calls give
    // 4096, 904 and 0.
    const size_t count = std::min(static_cast<size_t>(std::max<LONG>(cb, 0)), s.size());
    if (count > 0) std::memcpy(pbBuff, s.data(), count);
    *pcb = static_cast<LONG>(count);
    *text = CString(s.substr(count).c_str());
    return 0;
}

void CStreamRichEditCtrl::SetText(const CString& sWriteText) {
    // The stream: pieces of a buffer's size until the reader gives none.
    CString cookie = sWriteText;
    std::string document;
    BYTE buffer[4096];
    for (;;) {
        LONG got = 0;
        if (MEditStreamInCallback(reinterpret_cast<std::uintptr_t>(&cookie), buffer, sizeof buffer, &got) != 0 ||
            got <= 0)
            break;
        // Past the limit the loop keeps draining the reader but stores nothing. The limit is
        // exactly 1024 full buffers, so it is not overshot.
        if (document.size() < kMaxDocumentBytes) document.append(reinterpret_cast<const char*>(buffer), size_t(got));
    }
    m_runs = platform::ReadRtf(document);
    if (!m_pCtrl) return;
    m_pCtrl->Clear();
    const wxFont base = m_pCtrl->GetFont();
    for (const platform::RtfRun& run : m_runs) {
        const long start = m_pCtrl->GetLastPosition();
        m_pCtrl->AppendText(wxString::FromUTF8(run.text));
        wxFont font = base;
        if (!run.font.empty()) font.SetFaceName(wxString::FromUTF8(run.font));
        // Set for both cases, so a bold base font does not leak into normal runs.
        font.SetWeight(run.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        wxTextAttr attr;
        attr.SetFont(font);
        // Red is the low byte: 0xFF8000 gives red 0, green 128, blue 255.
        attr.SetTextColour(run.defaultColour ? *wxBLACK
                                             : wxColour(run.colour & 0xFF, (run.colour >> 8) & 0xFF,
                                                        (run.colour >> 16) & 0xFF));
        m_pCtrl->SetStyle(start, m_pCtrl->GetLastPosition(), attr);
    }
    m_pCtrl->SetInsertionPoint(0);
}
