/*
 * Checks how a typed server address is turned into a parsed result. Each test passes text straight
 * to serveraddress::Parse and reads the returned Parsed, so no window or network connection is
 * needed and the tests share no state. An accepted text gives ok, the address, host and port, and
 * an empty problem; a refused one gives a problem sentence and an empty address. The first two
 * tests work from fixed tables, while the last takes its expectations from the C library's
 * inet_aton at run time.
 */
#include "app/dialogs/ServerAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

// What the server dialog takes: a host name or an IPv4 address, optionally with a port.
TEST(ServerAddress, TakesAHostNameOrIPv4AddressWithAnOptionalPort) {
    // 63 letters is the longest part of a name that is taken; the test of refusals uses 64.
    const std::string longest = std::string(63, 'a') + ".org";
    const struct {
        const char* typed;
        // The text without the blanks around it, with its upper and lower case and any port kept.
        const char* address;
        const char* host;
        // 0 means that no port was typed. It cannot be mistaken for a typed one, because
        // "localhost:0" is refused.
        int port;
    } rows[] = {
        {"lessons.example.org", "lessons.example.org", "lessons.example.org", 0},
        {"127.0.0.1:41495", "127.0.0.1:41495", "127.0.0.1", 41495},
        {"  localhost:8080 ", "localhost:8080", "localhost", 8080},
        {"Kelo-Server.Example.ORG:1", "Kelo-Server.Example.ORG:1", "Kelo-Server.Example.ORG", 1},
        {"host:65535", "host:65535", "host", 65535},
        {"999.example.org", "999.example.org", "999.example.org", 0},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0", 0},
        {"10.0.0.1:8080", "10.0.0.1:8080", "10.0.0.1", 8080},
        {"0x7f.example.org", "0x7f.example.org", "0x7f.example.org", 0},
        {"a.b", "a.b", "a.b", 0},
        {longest.c_str(), longest.c_str(), nullptr, 0},
    };
    for (const auto& row : rows) {
        const serveraddress::Parsed parsed = serveraddress::Parse(row.typed);
        EXPECT_TRUE(parsed.ok) << row.typed << ": " << parsed.problem.GetString();
        EXPECT_EQ(parsed.address, row.address) << row.typed;
        // The row with the longest name gives no host, so only its address and port are compared.
        if (row.host) {
            EXPECT_EQ(parsed.host, row.host) << row.typed;
        }
        EXPECT_EQ(parsed.port, row.port) << row.typed;
        EXPECT_TRUE(parsed.problem.IsEmpty()) << row.typed;
    }
}

// Anything else is refused with a sentence that names what is wrong.
TEST(ServerAddress, RefusesAnythingElseSayingWhy) {
    // Each part has 60 letters and so keeps within 63, which leaves the total length as the only
    // reason to refuse: 5 times 60 letters, 4 dots and ".org" make 308.
    const std::string longName = std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                                 std::string(60, 'd') + "." + std::string(60, 'e') + ".org";  // 308 bytes
    const struct {
        // Owns its text, because some rows are built from temporary strings that are gone once the
        // table is filled.
        std::string typed;
        const char* says;  // a part of the sentence
    } rows[] = {
        {"", "type the name"},
        {"   ", "type the name"},
        {":::", "IPv6"},
        {"[::1]:8080", "IPv6"},
        {"::1", "IPv6"},
        {"localhost:0", "port"},
        {"localhost:65536", "port"},
        {"localhost:", "port"},
        {"localhost:80x", "port"},
        {"localhost:123456", "port"},
        {"localhost:-1", "port"},
        {":8080", "missing"},
        {"http://lessons.example.org", "without \"http://\""},
        {"lessons.example.org/VessaWeb", "path"},
        {"lessons example.org", "letters a to z"},
        {"lessons_example.org", "not \"_\""},
        {"lessons.example.org?x", "not \"?\""},
        {"l\xC3\xA9sons.org", "letters a to z"},
        {"lessons..org", "empty part"},
        {".lessons.org", "empty part"},
        {"lessons.org.", "empty part"},
        {"-lessons.org", "hyphen"},
        {"lessons-.org", "hyphen"},
        {std::string(64, 'a') + ".org", "longer than 63"},
        {longName, "at most 253"},
        {"256.1.1.1", "IPv4"},
        {"1.2.3", "IPv4"},
        {"1.2.3.4.5", "IPv4"},
        {"0001.2.3.4", "IPv4"},
        {"12345", "IPv4"},
        // What the resolver reads as another address than the learner sees.
        {"010.0.0.1", "leading zeros"},
        {"127.000.0.1", "leading zeros"},
        {"0x7f.0.0.1", "IPv4"},
        {"0X7F.0.0.1:8080", "IPv4"},
        {"1.2.3.0x4", "IPv4"},
        {"0x7f000001", "IPv4"},
        {"127.1", "IPv4"},
    };
    for (const auto& row : rows) {
        const serveraddress::Parsed parsed = serveraddress::Parse(row.typed.c_str());
        EXPECT_FALSE(parsed.ok) << row.typed;
        // Looks only for the telling words, so the rest of the sentence can be reworded without
        // touching the table.
        EXPECT_NE(parsed.problem.str().find(row.says), std::string::npos)
            << row.typed << " -> " << parsed.problem.GetString();
        // A refused text leaves no address behind, so a caller cannot go on with a half-read one.
        EXPECT_TRUE(parsed.address.IsEmpty()) << row.typed;
    }
}

// An address is taken only where the system's resolver reads it as the learner typed it: a name
// that the resolver takes for an IPv4 address is accepted only in its own dotted decimal form.
TEST(ServerAddress, TakesAnAddressOnlyAsTheResolverReadsIt) {
    for (const char* typed : {"127.0.0.1", "10.0.0.1", "8.0.0.1", "010.0.0.1", "0x7f.0.0.1", "0x7F.1", "127.1",
                              "2130706433", "0177.0.0.1", "0xa.0.0.1", "1.2.3.0x4", "00.0.0.0", "0.0.0.0",
                              "255.255.255.255", "0xff.0xff.0xff.0xff", "0x.0.0.1", "example.org", "0x7f.example.org"}) {
        SCOPED_TRACE(typed);
        in_addr read{};
        const bool resolverAddress = inet_aton(typed, &read) != 0;
        const serveraddress::Parsed parsed = serveraddress::Parse(typed);
        if (resolverAddress)
            EXPECT_EQ(parsed.ok, std::string(inet_ntoa(read)) == typed) << "the resolver reads " << inet_ntoa(read);
        else
            EXPECT_TRUE(parsed.ok) << "a host name: " << parsed.problem.GetString();
    }
}
