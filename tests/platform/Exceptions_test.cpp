/*
 * Checks how framework exceptions are thrown, worded and reported, how system error numbers become
 * file causes, and the system helpers for error texts and local time. Exceptions travel by value
 * and are caught by reference to a base class, which keeps the derived type and its cause.
 */
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/MessageBox.h"
#include "platform/System.h"

TEST(Exceptions, ThrownByValueCaughtByBase) {
    try {
        AfxThrowFileException(CFileException::invalidFile, -1, "x.wav");
    } catch (CException& e) {
        auto* f = dynamic_cast<CFileException*>(&e);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->m_cause, 6);
        EXPECT_STREQ(e.what(), "An invalid file handle was used with x.wav.");
        // The exception was thrown by value, so the C++ runtime destroys it when the handler ends,
        // whatever Delete() does.
        e.Delete();
    }
    EXPECT_THROW(AfxThrowMemoryException(), std::exception);
}

TEST(Exceptions, GetErrorMessageCutsAndReportsMissingText) {
    char buf[8];
    EXPECT_TRUE(CMemoryException().GetErrorMessage(buf, sizeof buf));
    EXPECT_STREQ(buf, "Out of ");  // room for 7 characters and the zero
    // Starting from 99 shows that the help context is really set to 0, even though no message is
    // found.
    UINT help = 99;
    EXPECT_FALSE(CInternetException(1, 2).GetErrorMessage(buf, sizeof buf, &help));
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(help, 0u);
}

TEST(Exceptions, OsErrorsMapToCauses) {
    struct Case {
        int err;
        int cause;
    };
    // EXDEV stands for errors without a cause of their own, which fall back to genericException.
    for (Case c : {Case{ENOENT, CFileException::fileNotFound}, Case{EACCES, CFileException::accessDenied},
                   Case{ENOSPC, CFileException::diskFull}, Case{EMFILE, CFileException::tooManyOpenFiles},
                   Case{ENOTDIR, CFileException::badPath}, Case{EXDEV, CFileException::genericException}})
        EXPECT_EQ(CFileException::OsErrorToCause(c.err), c.cause) << c.err;
}

TEST(Exceptions, ReportErrorShowsTheTextWithoutBlocking) {
    CString seen;
    auto previous = platform::SetMessageBoxHandler([&](const CString& text, const CString&, UINT) {
        seen = text;
        return IDOK;
    });
    CFileException(CFileException::diskFull, ENOSPC, "out.owv").ReportError();
    // The handler refers to the local variable seen, so it must be replaced before the test
    // returns.
    platform::SetMessageBoxHandler(previous);
    EXPECT_EQ(seen, "Disk full while accessing out.owv.");
}

TEST(SystemInfo, ErrorTextsAndLocalTime) {
    EXPECT_EQ(platform::SystemErrorText(ENOENT), "No such file or directory");
    CString message;
    EXPECT_TRUE(platform::FormatSystemMessage(ENOENT, message));
    EXPECT_EQ(message, "No such file or directory\r\n");
    // The failed lookup must also empty the message left by the successful one above.
    EXPECT_FALSE(platform::FormatSystemMessage(999999, message));
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_STREQ(_com_error(static_cast<HRESULT>(0x80004005)).ErrorMessage(), "Unknown error 0x80004005");

    // The clock gives a different value on every run, so only ranges can be checked.
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2024);
    EXPECT_TRUE(t.wMonth >= 1 && t.wMonth <= 12);
    EXPECT_TRUE(t.wDay >= 1 && t.wDay <= 31);
    EXPECT_LT(t.wHour, 24);
}
