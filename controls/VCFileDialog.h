// CVCFileDialog: the open, save and folder dialogs, with accessors for the
// parts of the chosen path and for multiple selections. The result stays in
// 260-byte buffers in the system's explorer form: one full path, or, for a
// multiple selection, the folder and then each name, each ending in a zero
// byte, with an empty name after the last. Runs on the UI thread.
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/Types.h"

class wxWindow;

// Dialog flags (the values of the system's file dialogs).
enum : DWORD {
    OFN_READONLY = 0x00000001,
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_ALLOWMULTISELECT = 0x00000200,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000,
    OFN_EXPLORER = 0x00080000,
};

// A position in a multiple selection; null after the last name.
using POSITION = const char*;

class CVCFileDialog {
public:
    static constexpr size_t kBufferBytes = 260;

    // An open dialog with empty buffers.
    CVCFileDialog();
    // filter: pairs "description|pattern" joined by '|', ending in "||"
    // ("Voice files (*.owv)|*.owv||"); fileName: the file preset in the dialog
    // (at most 259 bytes kept, whole characters of the ANSI code page).
    CVCFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
                  DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                  wxWindow* parent = nullptr);
    virtual ~CVCFileDialog() = default;
    CVCFileDialog(const CVCFileDialog&) = default;
    CVCFileDialog& operator=(const CVCFileDialog&) = default;

    // Shows the dialog: 1 (IDOK) when the user chose a file, 2 (IDCANCEL)
    // otherwise, also when the choice does not fit the 260-byte buffer.
    virtual INT DoModal();

    // Parts of the file buffer, split as the C library's path splitter does.
    CString GetPathName() const;
    CString GetFileName() const;   // the file-title buffer: name with extension
    CString GetFileTitle() const;  // name without extension
    CString GetFileExt() const;    // extension with its dot
    CString GetFileDrive() const;  // drive with its colon ("" for Linux paths)
    CString GetFileDir() const;    // drive and folder, with the last separator
    BOOL GetReadOnlyPref() const { return (m_flags & OFN_READONLY) ? TRUE : FALSE; }

    POSITION GetStartPosition() const;
    // The full path at pos (folder and name joined by the folder's kind of
    // separator), then pos moves on (null after the last).
    CString GetNextPathName(POSITION& pos) const;

    // The folder browser; 1 when a folder was chosen (into the selected-folder
    // buffer), 2 otherwise.
    INT SelectFolder(const char* title, const char* initialFolder, DWORD flags = 0, wxWindow* parent = nullptr);
    CString GetSelectedFolder() const { return CString(m_szSelectedFolder); }

    // Fills the buffers as the dialog does (for callers that hold a result
    // already): the folder and names of a selection, or one path.
    bool SetSelection(const CString& folder, const std::vector<CString>& names);

    DWORD Flags() const { return m_flags; }

private:
    DWORD m_flags = OFN_EXPLORER;
    CString m_defaultExt;
    CString m_filter;
    wxWindow* m_parent = nullptr;
    INT m_bOpenFileDialog = 1;
    char m_szFile[kBufferBytes] = {};
    char m_szFileTitle[kBufferBytes] = {};
    char m_szSelectedFolder[kBufferBytes] = {};
};
