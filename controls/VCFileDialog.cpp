/*
 * Runs the toolkit's file and folder dialogs and keeps the outcome in fixed buffers that the
 * accessors take apart on demand. DoModal presets the dialog from m_szFile, then hands the choice
 * to SetSelection, which writes it into the file buffers or refuses it. Callers walk a selection
 * by passing the position from GetStartPosition to GetNextPathName until it turns null. Positions
 * point into this object's m_szFile, so they do not carry over to a new result or to a copy of the
 * object.
 */
#include "controls/VCFileDialog.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <cstring>
#include <string>

#include "controls/TextBuffers.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

namespace {

using vamlocom::IsPathSeparator;

// Joins a folder and a name with the folder's own kind of separator ('/' for a
// Linux folder, '\\' for a Windows-style one), adding none when it ends in one.
std::string Join(const std::string& folder, const std::string& name) {
    // Any '/' in the folder decides for '/': "/tmp" and "a" give "/tmp/a", while "C:\x" and "a"
    // give "C:\x\a".
    if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
    return folder + (folder.find('/') != std::string::npos ? '/' : '\\') + name;
}

// The parts of a path as the C library's splitter gives them.
struct PathParts {
    std::string drive, dir, name, ext;
};

// The four parts joined in order give the whole path again: "C:\a\b.tar.gz" yields "C:", "\a\",
// "b.tar" and ".gz".
PathParts Split(const std::string& path) {
    PathParts parts;
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        at = 2;
    }
    size_t lastSeparator = std::string::npos;
    for (size_t i = at; i < path.size(); ++i)
        if (IsPathSeparator(path[i])) lastSeparator = i;
    const size_t nameStart = lastSeparator == std::string::npos ? at : lastSeparator + 1;
    parts.dir = path.substr(at, nameStart - at);
    const size_t dot = path.rfind('.');
    // A dot before nameStart belongs to a folder, so "v1.2/readme" has no extension. A leading dot
    // counts: ".cfg" is all extension with an empty name.
    const size_t extStart = dot != std::string::npos && dot >= nameStart ? dot : path.size();
    parts.name = path.substr(nameStart, extStart - nameStart);
    parts.ext = path.substr(extStart);
    return parts;
}

// Copies text into a 260-byte buffer, cut between characters of the ANSI code page.
void CopyCut(char* buffer, const char* text) {
    vamlocom::CopyToBuffer(buffer, CVCFileDialog::kBufferBytes, text ? text : "", platform::CP_WINDOWS_1252);
}

// "desc|pattern|...||" as the toolkit takes it: without the closing "||".
wxString Wildcard(const CString& filter) {
    std::string f = filter.str();
    while (!f.empty() && f.back() == '|') f.pop_back();
    return f.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wxString::FromUTF8(f);
}

}  // namespace

CVCFileDialog::CVCFileDialog() = default;

CVCFileDialog::CVCFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                             const char* filter, wxWindow* parent)
    : m_flags(flags | OFN_EXPLORER),
      m_defaultExt(defaultExt ? defaultExt : ""),
      m_filter(filter ? filter : ""),
      m_parent(parent),
      m_bOpenFileDialog(openFileDialog ? 1 : 0) {
    if (fileName) CopyCut(m_szFile, fileName);
}

bool CVCFileDialog::SetSelection(const CString& folder, const std::vector<CString>& names) {
    std::string buffer;
    if (names.size() == 1) {
        buffer = Join(folder.str(), names[0].str());
        buffer += '\0';
    } else {
        buffer = folder.str();
        buffer += '\0';
        for (const CString& name : names) {
            buffer += name.str();
            buffer += '\0';
        }
    }
    buffer += '\0';
    // The closing zero bytes count, so a single path may have at most 258 bytes (258 + 2 = 260).
    // The folder "/a" with "x" and "y" takes 3 + 2 + 2 + 1 = 8 bytes. A refusal also clears the
    // previous result.
    if (names.empty() || buffer.size() > kBufferBytes) {
        std::memset(m_szFile, 0, sizeof m_szFile);
        m_szFileTitle[0] = '\0';
        return false;
    }
    std::memset(m_szFile, 0, sizeof m_szFile);
    std::memcpy(m_szFile, buffer.data(), buffer.size());
    // The title is the name of a single file and stays empty for several.
    CopyCut(m_szFileTitle, names.size() == 1 ? names[0] : CString());
    return true;
}

INT CVCFileDialog::DoModal() {
    long style = m_bOpenFileDialog ? wxFD_OPEN : wxFD_SAVE;
    if (m_bOpenFileDialog && (m_flags & OFN_FILEMUSTEXIST)) style |= wxFD_FILE_MUST_EXIST;
    if (!m_bOpenFileDialog && (m_flags & OFN_OVERWRITEPROMPT)) style |= wxFD_OVERWRITE_PROMPT;
    if (m_flags & OFN_ALLOWMULTISELECT) style |= wxFD_MULTIPLE;
    const PathParts preset = Split(m_szFile);
    wxFileDialog dialog(m_parent, wxEmptyString, wxString::FromUTF8(preset.drive + preset.dir),
                        wxString::FromUTF8(preset.name + preset.ext), Wildcard(m_filter), style);
    // Cancelling leaves the buffers as they were, unlike a choice too long for them, which
    // SetSelection answers by emptying them.
    if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
    std::vector<CString> names;
    if (style & wxFD_MULTIPLE) {
        wxArrayString chosen;
        dialog.GetFilenames(chosen);
        for (const wxString& name : chosen) names.emplace_back(name.utf8_string());
    } else {
        names.emplace_back(dialog.GetFilename().utf8_string());
    }
    std::string name = names.empty() ? std::string() : names[0].str();
    // Only a single name being saved without an extension is completed: "talk" with "owv" becomes
    // "talk.owv", while "talk.txt" stays.
    if (names.size() == 1 && !m_bOpenFileDialog && !m_defaultExt.IsEmpty() && Split(name).ext.empty())
        names[0] = CString(name + "." + m_defaultExt.str());
    return SetSelection(CString(dialog.GetDirectory().utf8_string()), names) ? IDOK : IDCANCEL;
}

// The conversion stops at the first zero byte, so after a choice of several files this is the
// folder alone.
CString CVCFileDialog::GetPathName() const { return CString(m_szFile); }
CString CVCFileDialog::GetFileName() const { return CString(m_szFileTitle); }
CString CVCFileDialog::GetFileTitle() const { return CString(Split(m_szFile).name); }
CString CVCFileDialog::GetFileExt() const { return CString(Split(m_szFile).ext); }
CString CVCFileDialog::GetFileDrive() const { return CString(Split(m_szFile).drive); }

CString CVCFileDialog::GetFileDir() const {
    PathParts parts = Split(m_szFile);
    return CString(parts.drive + parts.dir);
}

POSITION CVCFileDialog::GetStartPosition() const { return m_szFile[0] ? m_szFile : nullptr; }

CString CVCFileDialog::GetNextPathName(POSITION& pos) const {
    if (!pos) return CString();
    const char* const end = m_szFile + kBufferBytes;
    const bool multiple = (m_flags & OFN_ALLOWMULTISELECT) != 0;
    const char* folderEnd = static_cast<const char*>(std::memchr(m_szFile, '\0', kBufferBytes));
    // One path: the whole buffer (also a multiple selection of one file).
    if (!multiple || !folderEnd || folderEnd + 1 >= end || folderEnd[1] == '\0') {
        pos = nullptr;
        return CString(m_szFile);
    }
    // The start position is the folder, which is skipped here. For "/a" with "x" and "y" the
    // offsets run 0, 3, 5, then null, and the paths are "/a/x" and "/a/y".
    if (pos == m_szFile) pos = folderEnd + 1;
    const char* nameEnd = static_cast<const char*>(std::memchr(pos, '\0', static_cast<size_t>(end - pos)));
    if (!nameEnd) nameEnd = end;
    CString path(Join(m_szFile, std::string(pos, nameEnd)));
    // An empty name ends the list; the bound is tested first so that nameEnd[1] is not read past
    // the buffer.
    pos = nameEnd + 1 < end && nameEnd[1] != '\0' ? nameEnd + 1 : nullptr;
    return path;
}

INT CVCFileDialog::SelectFolder(const char* title, const char* initialFolder, DWORD, wxWindow* parent) {
    wxDirDialog dialog(parent, wxString::FromUTF8(title ? title : ""),
                       wxString::FromUTF8(initialFolder ? initialFolder : ""), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) return 2;
    const std::string path = dialog.GetPath().utf8_string();
    // Refused rather than cut, since a cut path would name another folder; the folder selected
    // earlier stays.
    if (path.size() >= kBufferBytes) return 2;
    CopyCut(m_szSelectedFolder, path.c_str());
    return 1;
}
