// CAboutKeloDlg: the About box (template 486), centred: the version line
// (string 1104 with the caller's version text in place of its "%s") and the
// notice (string 1105), placed by the interface language.
#pragma once

#include "app/dialogs/SkinTextDialog.h"

class CAboutKeloDlg : public CSkinTextDialog {
public:
    CAboutKeloDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData,
                  const CString& strProgramVersion, wxWindow* pParent);

    // The notice's rectangle for an interface language (the application's
    // language type: 3 English, 4 Korean, 5 Japanese, 6 Vietnamese, 7 Russian).
    static RECT NoticeRect(int language);
    // The version line's font for an interface language: character set,
    // character height, width and weight.
    struct VersionFont {
        BYTE charSet;
        int height;
        int width;
        int weight;
    };
    static VersionFont VersionFontOf(int language);
    // The bundle's format with the version text in place of its first "%s".
    static CString FormatVersion(const CString& format, const CString& version);

    const CString& GetVersionLine() const { return m_strVersion; }
    const CString& GetNotice() const { return m_strNotice; }

protected:
    void OnInitDialog() override;
    void DrawOver(platform::RasterPainter& dc) override;

private:
    int Language() const;

    CString m_strProgramVersion;
    CString m_strVersion;
    CString m_strNotice;
    RECT m_rcVersion{15, 243, 398, 273};
    RECT m_rcNotice{19, 283, 397, 423};
};
