// CStreamRichEditCtrl: a read-only rich-text view that takes a rich-text
// (RTF) document streamed in through a reader callback, as the system's rich
// edit control does: SetText hands the text to MEditStreamInCallback, which
// gives it out in pieces until an empty piece ends the stream; the document
// is then read (platform::ReadRtf) and shown as styled runs (font family by
// name through fontconfig, colour, weight). Streaming replaces the whole
// content.
//
// The control is a multi-line read-only toolkit text control that the
// caller's dialog owns (Attach). UI thread only.
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/RtfReader.h"
#include "platform/Types.h"

class wxTextCtrl;

// The stream-in reader: copies min(cb, remaining) bytes from the front of the
// CString that dwCookie points to into pbBuff, reports the count in *pcb,
// removes them from the text and returns 0. An empty text reports 0 bytes.
DWORD MEditStreamInCallback(std::uintptr_t dwCookie, BYTE* pbBuff, LONG cb, LONG* pcb);

class CStreamRichEditCtrl {
public:
    // The largest document streamed in; the rest is dropped.
    static constexpr size_t kMaxDocumentBytes = 4u << 20;

    void Attach(wxTextCtrl* control) { m_pCtrl = control; }
    wxTextCtrl* GetControl() const { return m_pCtrl; }
    // Streams the rich text in and shows it.
    void SetText(const CString& sWriteText);
    // The runs shown now.
    const std::vector<platform::RtfRun>& GetRuns() const { return m_runs; }

private:
    wxTextCtrl* m_pCtrl = nullptr;
    std::vector<platform::RtfRun> m_runs;
};
