// The automatic update: an updater from the lesson server runs with "-R" only
// when it is newer than the running program and its size and its Ed25519
// signature (over its name, version and bytes) check; otherwise string 107 and
// the file is gone without running.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/AutoUpdate.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// Sets only the status and the body; whatever else a reply holds keeps its default.
lessonserver::Reply UntypedReply(int status, const std::string& body) {
    lessonserver::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

std::string Base64(const unsigned char* data, std::size_t bytes) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also
    // writes a closing NUL, hence the extra byte. A 32-byte key needs 44 + 1, a 64-byte signature
    // 88 + 1. The resize below cuts the NUL off again.
    std::string out(4 * ((bytes + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(bytes));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// An Ed25519 key made for the test: its public half in base64, and signing.
class TestKey {
public:
    // Each TestKey is a fresh random pair, so two of them in one test serve as the right key and a
    // wrong one.
    TestKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
    std::string PublicBase64() const {
        unsigned char raw[32];
        // The length is passed in as the room in the buffer and comes back as the bytes written. A
        // raw Ed25519 public key has 32 bytes, so the array is filled exactly.
        std::size_t bytes = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key.get(), raw, &bytes);
        return Base64(raw, bytes);
    }
    std::string SignBase64(const std::string& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest argument must be null: Ed25519 hashes internally and OpenSSL refuses a
        // separate digest for it.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get());
        unsigned char signature[64];
        std::size_t bytes = sizeof signature;
        // Ed25519 signs in one call over the whole message; OpenSSL offers no update and final
        // steps for it. The signature has 64 bytes.
        EVP_DigestSign(ctx.get(), signature, &bytes, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size());
        return Base64(signature, bytes);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// Any failure of stat counts as absent, not only a missing file.
bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Starts from one valid set of data, signature and key and then spoils one of them at a time, so
// each refusal has a single cause.
TEST(UpdateSignature, ChecksOnlyTheSignedBytesUnderTheKey) {
    TestKey key, other;
    const std::string data = "updater bytes";
    const std::string signature = key.SignBase64(data);
    EXPECT_TRUE(update::VerifyUpdateSignature(data, signature.c_str(), key.PublicBase64().c_str()));
    // A line end after the signature is accepted, as a signature kept in a text file usually has
    // one.
    EXPECT_TRUE(update::VerifyUpdateSignature(data, (signature + "\r\n").c_str(), key.PublicBase64().c_str()));
    EXPECT_FALSE(update::VerifyUpdateSignature(data + "!", signature.c_str(), key.PublicBase64().c_str()));
    EXPECT_FALSE(update::VerifyUpdateSignature(data, signature.c_str(), other.PublicBase64().c_str()));
    EXPECT_FALSE(update::VerifyUpdateSignature(data, "", key.PublicBase64().c_str()));
    EXPECT_FALSE(update::VerifyUpdateSignature(data, "not base64!", key.PublicBase64().c_str()));
    // The first 44 of the 88 characters are still well-formed base64 but decode to 33 bytes
    // instead of 64, so the length has to be checked as well as the encoding.
    EXPECT_FALSE(update::VerifyUpdateSignature(data, signature.substr(0, 44).c_str(), key.PublicBase64().c_str()));
    EXPECT_FALSE(update::VerifyUpdateSignature(data, signature.c_str(), ""));
}

// Each test runs the real update routine against a local lesson server. The "updater" it serves is
// a shell script that writes its first argument to a marker file: the marker's existence shows
// that it ran, its content shows with which argument.
class AutoUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        marker = temp.file("ran-with");
        // The marker path is built into the script, so it has to be set first.
        script = "#!/bin/sh\necho \"$1\" > '" + marker + "'\n";
    }
    void TearDown() override { server.Stop(); }

    // Builds an offer that is valid apart from what the caller passes in. The version defaults to
    // one above the running program, and the folder gets a closing slash because TempFolder's path
    // has none.
    update::UpdateJob Job(int sizeBytes, const std::string& publicKey, WORD version = kOffered) const {
        update::UpdateJob job;
        job.strURL = server.Url("/updates/setup.exe").c_str();
        job.strProgramFolder = "/opt/kelo/";
        job.nVersion = version;
        job.nRunningVersion = kRunning;
        job.nFileSizeBytes = sizeBytes;
        job.strTempFolder = (temp.path() + "/").c_str();
        job.strPublicKey = publicKey.c_str();
        return job;
    }
    // Runs the routine with hooks that record what the user would see, in order, in events.
    // Neither events nor polls is reset here, so a test that runs several jobs clears events
    // itself.
    update::UpdateResult Run(const update::UpdateJob& job) {
        update::UpdateHooks hooks;
        hooks.showNotice = [this] { events.push_back("notice"); };
        // The notice counts as open from the third poll on, which makes the routine wait through
        // two failed polls. In later runs of the same test the counter is already past 2 and the
        // first poll succeeds.
        hooks.noticeOpen = [this] { return ++polls > 2; };
        hooks.closeNotice = [this] { events.push_back("close"); };
        hooks.showError = [this](UINT id) { events.push_back("string " + std::to_string(id)); };
        // Waiting takes no real time, so the polling does not slow the tests down.
        hooks.sleep = [](int) {};
        return update::AutoUpdateRoutine(job, hooks);
    }

    // The signature a publisher makes for the updater "setup.exe" of a version.
    static std::string Signed(const TestKey& key, const std::string& bytes, WORD version = kOffered,
                              const std::string& name = "setup.exe") {
        // Name, version and bytes go into the signed data together. Changing one argument
        // therefore gives a signature that is genuine under its key but does not fit the offer.
        return key.SignBase64(update::SignedUpdateData(name, version, bytes));
    }

    // The offer is exactly one version newer, the smallest step that counts as an update.
    static constexpr WORD kRunning = 7018, kOffered = 7019;
    testsupport::TempFolder temp;
    lessonserver::LessonServer server;
    std::string marker, script;
    std::vector<std::string> events;
    int polls = 0;
};

// The only test here that follows a plain offer through to the end: notice, both downloads,
// checks, run and deletion. The signature is served with a line end, which must not spoil it.
TEST_F(AutoUpdate, SignedUpdaterRunsWithTheRepairArgumentAndIsDeleted) {
    TestKey key;
    server.SetRoute("/updates/setup.exe", UntypedReply(200, script));
    server.SetRoute("/updates/setup.exe.sig", UntypedReply(200, Signed(key, script) + "\n"));
    const update::UpdateJob job = Job(static_cast<int>(script.size()), key.PublicBase64());

    EXPECT_EQ(Run(job), update::UpdateResult::Ran);
    std::ifstream ran(marker);
    std::string argument;
    // Reading a line drops the newline that echo adds.
    std::getline(ran, argument);
    EXPECT_EQ(argument, "-R");
    EXPECT_FALSE(Exists(update::UpdateFilePath(job).str()));
    EXPECT_EQ(events, (std::vector<std::string>{"notice", "close"}));
    EXPECT_EQ(polls, 3);  // it waited for the notice to open
    // Each file was asked for with a random number of its own.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the random number open.
    EXPECT_EQ(requests[0].target.rfind("/updates/setup.exe?random_number=", 0), 0u) << requests[0].target;
    EXPECT_EQ(requests[1].target.rfind("/updates/setup.exe.sig?random_number=", 0), 0u) << requests[1].target;
}

TEST_F(AutoUpdate, UntrustedUpdatersNeverRun) {
    TestKey key, other;
    const int size = static_cast<int>(script.size());
    // Each row spoils one thing and keeps the rest valid. The size rows change the offer, not the
    // file: with size - 1 offered, the served script is one byte too long. The older signature is
    // made for version 7017 while the job offers 7019.
    const struct {
        const char* what;
        std::string signature;  // empty: no ".sig" on the server
        int offeredBytes;
        std::string publicKey;
    } cases[] = {
        {"signed with another key", Signed(other, script), size, key.PublicBase64()},
        {"no signature file", "", size, key.PublicBase64()},
        {"one byte more than offered", Signed(key, script), size - 1, key.PublicBase64()},
        {"one byte fewer than offered", Signed(key, script), size + 1, key.PublicBase64()},
        {"signature of other bytes", Signed(key, script + " "), size, key.PublicBase64()},
        {"signature of the bytes alone", key.SignBase64(script), size, key.PublicBase64()},
        {"an older updater's signature offered as newer", Signed(key, script, kRunning - 1), size, key.PublicBase64()},
        {"signature for another updater's name", Signed(key, script, kOffered, "other.exe"), size,
         key.PublicBase64()},
    };
    for (const auto& c : cases) {
        // Without this the events of earlier rows would add up and the comparison below would fail
        // from the second row on.
        events.clear();
        server.SetRoute("/updates/setup.exe", UntypedReply(200, script));
        // Set anew for each row, replacing the signature of the row before. An empty signature
        // becomes a 404, so a missing signature file must be rejected just like a wrong one.
        server.SetRoute("/updates/setup.exe.sig",
                        c.signature.empty() ? UntypedReply(404, "none") : UntypedReply(200, c.signature));
        const update::UpdateJob job = Job(c.offeredBytes, c.publicKey);
        EXPECT_EQ(Run(job), update::UpdateResult::Rejected) << c.what;
        // The marker is shared by all rows and is not removed between them, so once one row had
        // run the updater every later row would fail too.
        EXPECT_FALSE(Exists(marker)) << c.what;
        EXPECT_FALSE(Exists(update::UpdateFilePath(job).str())) << c.what;
        EXPECT_EQ(events, (std::vector<std::string>{"notice", "close", "string 107"})) << c.what;
    }
}

// Covers the same version, the one just below and a very old one: 7018, 7017 and 1 against the
// running 7018.
TEST_F(AutoUpdate, AnOfferNotNewerThanTheRunningProgramIsRefusedUnfetched) {
    TestKey key;
    // Subtracting from a WORD gives an int, and a braced list needs one type throughout, hence the
    // casts.
    for (const WORD version : {kRunning, static_cast<WORD>(kRunning - 1), static_cast<WORD>(1)}) {
        server.SetRoute("/updates/setup.exe", UntypedReply(200, script));
        // The signature is valid for the very version offered, so the refusal can come only from
        // comparing versions.
        server.SetRoute("/updates/setup.exe.sig", UntypedReply(200, Signed(key, script, version)));
        EXPECT_EQ(Run(Job(static_cast<int>(script.size()), key.PublicBase64(), version)),
                  update::UpdateResult::NotNewer)
            << version;
    }
    EXPECT_FALSE(Exists(marker));
    // The version is compared before anything else shows: no notice, no error string and no
    // request to the server.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(server.Requests().empty());
}

// The ".sig" has to go at the end of the path, before the "?", and the random number joins an
// existing query with "&" instead of starting a second one.
TEST_F(AutoUpdate, AnAddressWithAQueryFindsItsSignature) {
    TestKey key;
    server.SetRoute("/updates/setup.exe", UntypedReply(200, script));
    server.SetRoute("/updates/setup.exe.sig", UntypedReply(200, Signed(key, script)));
    update::UpdateJob job = Job(static_cast<int>(script.size()), key.PublicBase64());
    job.strURL = server.Url("/updates/setup.exe?channel=2").c_str();
    EXPECT_EQ(Run(job), update::UpdateResult::Ran);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target.rfind("/updates/setup.exe?channel=2&random_number=", 0), 0u) << requests[0].target;
    EXPECT_EQ(requests[1].target.rfind("/updates/setup.exe.sig?channel=2&random_number=", 0), 0u) << requests[1].target;
}

// A failed download of the updater itself closes the notice and shows no error, unlike a missing
// signature, which ends with string 107.
TEST_F(AutoUpdate, AFailedDownloadEndsQuietly) {
    TestKey key;
    server.SetRoute("/updates/setup.exe", UntypedReply(404, "gone"));
    const update::UpdateJob job = Job(10, key.PublicBase64());
    EXPECT_EQ(Run(job), update::UpdateResult::DownloadFailed);
    EXPECT_EQ(events, (std::vector<std::string>{"notice", "close"}));
    EXPECT_FALSE(Exists(update::UpdateFilePath(job).str()));
}

// These offers are turned down before the notice opens. A missing or unusable key ends without a
// word, while a size past the maximum shows string 107.
TEST_F(AutoUpdate, WithoutAKeyOrWithAnOversizedOfferNothingIsFetched) {
    TestKey key;
    // Both files are on the server and correctly signed, so the empty request list at the end
    // shows that the routine never asked, not that there was nothing to get.
    server.SetRoute("/updates/setup.exe", UntypedReply(200, script));
    server.SetRoute("/updates/setup.exe.sig", UntypedReply(200, Signed(key, script)));
    const int size = static_cast<int>(script.size());
    // The sizes are the first one past the maximum and the largest int, where adding even one byte
    // in int arithmetic would overflow.
    const struct {
        const char* what;
        int offeredBytes;
        std::string publicKey;
        update::UpdateResult result;
        std::vector<std::string> events;
    } cases[] = {
        {"no public key set", size, "", update::UpdateResult::NoKey, {}},
        {"a key that is no Ed25519 key", size, "a2V5", update::UpdateResult::NoKey, {}},
        {"past the largest updater", static_cast<int>(update::kMaxUpdateBytes) + 1, key.PublicBase64(),
         update::UpdateResult::Rejected, {"string 107"}},
        {"the largest int32", 0x7FFFFFFF, key.PublicBase64(), update::UpdateResult::Rejected, {"string 107"}},
    };
    for (const auto& c : cases) {
        events.clear();
        const update::UpdateJob job = Job(c.offeredBytes, c.publicKey);
        EXPECT_EQ(Run(job), c.result) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_FALSE(Exists(update::UpdateFilePath(job).str())) << c.what;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(Exists(marker));
}

}  // namespace
