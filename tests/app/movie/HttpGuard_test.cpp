/*
 * Passes received blocks through a filter that recognises an HTTP request by the opening of the
 * stream and hands other data on unchanged. Inspect gives a verdict for each block and puts the
 * bytes that may go on into its second argument. While the first line is still undecided, the
 * bytes are held back and come out together once it is settled.
 */
#include "app/movie/HttpGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelo::movie::HttpGuard;
using namespace std::string_literals;

struct Case {
    const char* what;
    std::vector<std::string> blocks;  // as received
    bool http;
    std::string passed;  // what reaches the framer (when not HTTP)
};

TEST(HttpGuard, TellsABrowserFromTheMovieAndThePage) {
    // The s suffix keeps the zero bytes that end the messages; a plain literal would be cut at the
    // first one.
    const std::string movie = "<policy-file-request/>\0<FlashGame Action=\"STOPREC\" />\0"s;
    // Upper-case words such as NAVIGATE look like a method, so the end of the first line decides:
    // HTTP/1.1 marks a request, HTTPS does not.
    const std::vector<Case> cases = {
        {"a POST whose body is a command", {"POST / HTTP/1.1\r\nHost: 127.0.0.1:1024\r\n\r\n\0CLOSEAPP\0"s},
         true, ""},
        {"a WebSocket opening", {"GET /chat HTTP/1.1\r\nUpgrade: websocket\r\nOrigin: http://evil.example\r\n\r\n"}, true, ""},
        {"a method cut over blocks", {"PO", "ST /x HTTP/1.1\r\n"}, true, ""},
        {"another method token ending in a version", {"PROPFIND /a HTTP/1.1\r\n"}, true, ""},
        // Only the opening is judged: later lines are the movie's or the page's text.
        {"a Host line later in a passed stream", {"SELECT_TEACHER 1\n", "x\r\nhOsT: a\r\n"}, false,
         "SELECT_TEACHER 1\nx\r\nhOsT: a\r\n"},
        {"a lesson text with an Origin line, cut over blocks",
         {"<FlashGame Action=\"RENEW\">word list\nOri"s, "gin: Latin</FlashGame>\0"s}, false,
         "<FlashGame Action=\"RENEW\">word list\nOrigin: Latin</FlashGame>\0"s},
        {"a request line after the opening", {"<a/>\0"s, "\nPOST / HTTP/1.1\r\n"}, false,
         "<a/>\0\nPOST / HTTP/1.1\r\n"s},
        {"the movie's messages", {movie}, false, movie},
        {"the page's web commands", {"NAVIGATE http://x\r\nSELECT_TEACHER 17\n"}, false,
         "NAVIGATE http://x\r\nSELECT_TEACHER 17\n"},
        {"a command line held until it ends", {"NAVIGATE htt", "p://x HTTPS\n"}, false, "NAVIGATE http://x HTTPS\n"},
        {"a message naming Host: inside a line", {"<Sentence>Host: me</Sentence>"}, false,
         "<Sentence>Host: me</Sentence>"},
    };
    for (const Case& c : cases) {
        HttpGuard guard;
        std::string passed, release;
        bool http = false;
        for (const std::string& block : c.blocks) {
            if (guard.Inspect(block, release) == HttpGuard::Verdict::kHttp) {
                http = true;
                break;
            }
            // Inspect replaces the contents of release on every call. If it appended instead, the
            // bytes of the first block would be counted twice here.
            passed += release;
        }
        EXPECT_EQ(http, c.http) << c.what;
        if (c.http) {
            EXPECT_STRNE(guard.Reason(), "") << c.what;
        } else {
            EXPECT_EQ(passed, c.passed) << c.what;
        }
    }
}

TEST(HttpGuard, AnUndecidedFirstLineIsHeldToItsBoundThenPassed) {
    HttpGuard guard;
    std::string release;
    // An upper-case token and a space, no line end yet: it could still be a request line.
    EXPECT_EQ(guard.Inspect("UPLOAD ", release), HttpGuard::Verdict::kPass);
    EXPECT_TRUE(release.empty());
    // A pass verdict with nothing released means the bytes are held, and Passed stays false until
    // the opening is settled.
    EXPECT_FALSE(guard.Passed());
    const std::string rest(HttpGuard::kMaxHeldBytes, 'x');
    EXPECT_EQ(guard.Inspect(rest, release), HttpGuard::Verdict::kPass);
    // The 7 bytes of "UPLOAD " come out in front of the new block, so nothing held is lost when
    // the bound is exceeded.
    EXPECT_EQ(release.size(), HttpGuard::kMaxHeldBytes + 7);
    EXPECT_TRUE(guard.Passed());
    guard.Reset();
    // After Reset the opening is judged afresh; a line end without a carriage return is enough for
    // a request line.
    EXPECT_EQ(guard.Inspect("GET / HTTP/1.0\n", release), HttpGuard::Verdict::kHttp);
}

}  // namespace
