#include "platform/Url.h"

#include <gtest/gtest.h>

#include <string>

TEST(SplitUrl, PartsOfGoodUrls) {
    struct Row {
        const char* what;
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* object;
    } rows[] = {
        {"template with page", "http://lessons.example.org/VessaWeb/Default_%s.aspx?", "http", "lessons.example.org", 80,
         "/VessaWeb/Default_%s.aspx?"},
        {"port", "http://127.0.0.1:8642/a/b.owv", "http", "127.0.0.1", 8642, "/a/b.owv"},
        {"no object", "http://host", "http", "host", 80, "/"},
        {"query right after host", "http://host?x=1", "http", "host", 80, "/?x=1"},
        {"https default", "HTTPS://Host.Example/", "https", "Host.Example", 443, "/"},
        {"user info dropped", "ftp://me:secret@files.example:2121/x", "ftp", "files.example", 2121, "/x"},
        {"colon in query stays", "http://h/p?a=b:c/d", "http", "h", 80, "/p?a=b:c/d"},
    };
    for (const Row& row : rows) {
        platform::UrlParts parts;
        ASSERT_TRUE(platform::SplitUrl(row.url, parts)) << row.what;
        EXPECT_EQ(parts.scheme, row.scheme) << row.what;
        EXPECT_EQ(parts.host, row.host) << row.what;
        EXPECT_EQ(parts.port, row.port) << row.what;
        EXPECT_EQ(parts.object, row.object) << row.what;
    }
}

TEST(SplitUrl, RefusesWhatIsNoUrl) {
    const char* bad[] = {"", "host/path", "://host/", "http://", "http://:80/", "http://host:0/", "http://host:65536/",
                         "http://host:8x/", "http://ho st/", "1http://host/", "http://host:/"};
    for (const char* url : bad) {
        platform::UrlParts parts;
        parts.host = "stale";
        EXPECT_FALSE(platform::SplitUrl(url, parts)) << url;
        EXPECT_TRUE(parts.host.IsEmpty()) << url;
    }
    platform::UrlParts parts;
    EXPECT_FALSE(platform::SplitUrl(nullptr, parts));
    const std::string tooLong = "http://h/" + std::string(platform::kMaxUrlBytes, 'a');
    EXPECT_FALSE(platform::SplitUrl(tooLong.c_str(), parts));
}

// A server's name keeps its port unless the port is the scheme's own.
TEST(SplitUrl, ServerNameKeepsAPortThatIsNotTheDefault) {
    const struct {
        const char* url;
        const char* name;
    } rows[] = {
        {"http://127.0.0.1:41495/VessaWeb/Default_%s.aspx?", "127.0.0.1:41495"},
        {"http://lessons.example.org/VessaWeb/", "lessons.example.org"},
        {"http://lessons.example.org:80/VessaWeb/", "lessons.example.org"},
        {"https://secure.example.org:443/", "secure.example.org"},
        {"https://secure.example.org:80/", "secure.example.org:80"},
        {"http://Host.Example:8080", "Host.Example:8080"},
    };
    for (const auto& row : rows) {
        platform::UrlParts parts;
        ASSERT_TRUE(platform::SplitUrl(row.url, parts)) << row.url;
        EXPECT_EQ(platform::HostWithPort(parts), row.name) << row.url;
    }
}
