/*
 * Checks the socket helpers for loopback connections and the test of which user owns the other
 * end. The lookup of a socket's owner runs on a fixed table, while the other tests open a real
 * listener, client and accepted socket in one process. Those cover the peer check, a wait ended by
 * a wake signal, a send that times out and a shutdown seen by the reader.
 */
#include "platform/LoopbackSocket.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

// Two rows as the kernel writes them (x86: addresses print as the raw 32-bit
// value, so 127.0.0.1 reads 0100007F), plus a malformed one.
const char kProcNetTcp[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:0400 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:0400 01 00000000:00000000 00:00000000 00000000 65534        0 2 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:9C41 0100007F:0400 01 garbage\n";

TEST(LoopbackSocket, FindsTheOwnerOfTheSocketWithBothEnds) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    // Addresses are passed in network byte order and ports as plain numbers: 9C40 is 40000 and
    // 0400 is 1024. The result is the uid column of the matching row.
    EXPECT_EQ(platform::FindTcpSocketUid(kProcNetTcp, loopback, 40000, loopback, 1024), 65534);
    // The listener's row has no remote end: only an exact pair matches.
    EXPECT_EQ(platform::FindTcpSocketUid(kProcNetTcp, loopback, 1024, 0, 0), 1000);
    EXPECT_EQ(platform::FindTcpSocketUid(kProcNetTcp, loopback, 40000, loopback, 1025), -1);
    // 40001 is 9C41, the malformed row: its ends match but there is no uid to read, so the answer
    // is -1 as for no match.
    EXPECT_EQ(platform::FindTcpSocketUid(kProcNetTcp, loopback, 40001, loopback, 1024), -1);
    EXPECT_EQ(platform::FindTcpSocketUid("", loopback, 40000, loopback, 1024), -1);
}

TEST(LoopbackSocket, OwnConnectionPassesThePeerCheckAndTheWakeSignalEndsAWait) {
    int error = 0;
    const int listener = platform::CreateTcpSocket(&error);
    ASSERT_GE(listener, 0);
    // Port 0 lets the system pick a free one, which LocalPort then reads back for the client.
    ASSERT_EQ(platform::BindLoopback(listener, 0), 0);
    ASSERT_EQ(platform::ListenSocket(listener, 1), 0);
    // The connection completes in the listener's queue before it is accepted, so one thread can do
    // both steps in turn.
    const int client = platform::ConnectLoopback(platform::LocalPort(listener), &error);
    ASSERT_GE(client, 0);
    const int served = platform::AcceptConnection(listener, &error);
    ASSERT_GE(served, 0);
    const platform::PeerCheck check = platform::CheckLocalPeer(served, static_cast<std::uint32_t>(getuid()));
    EXPECT_EQ(check.verdict, platform::PeerVerdict::kAccepted) << check.address;
    EXPECT_EQ(check.uid, static_cast<std::int64_t>(getuid()));
    // The same connection is refused once a different user is expected at the other end.
    EXPECT_EQ(platform::CheckLocalPeer(served, getuid() + 1).verdict, platform::PeerVerdict::kForeignUser);

    platform::WakeSignal wake;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wake.Signal();
    });
    // The client has sent nothing, so the socket has no bytes to read and the signal is what ends
    // the wait.
    EXPECT_EQ(platform::WaitReadable(served, wake), platform::WaitResult::kWoken);
    waker.join();
    EXPECT_TRUE(wake.IsSignalled());
    platform::CloseSocket(client);
    platform::CloseSocket(served);
    platform::CloseSocket(listener);
}

TEST(LoopbackSocket, ASendToAPeerThatStopsReadingTimesOutAndShutdownEndsAWait) {
    int error = 0;
    const int listener = platform::CreateTcpSocket(&error);
    ASSERT_EQ(platform::BindLoopback(listener, 0), 0);
    ASSERT_EQ(platform::ListenSocket(listener, 1), 0);
    const int client = platform::ConnectLoopback(platform::LocalPort(listener), &error);
    const int served = platform::AcceptConnection(listener, &error);
    ASSERT_GE(served, 0);
    // 64 MiB: more than both ends' buffers can hold; the client never reads.
    const std::string lots(std::size_t{64} << 20, 'x');
    // Once the buffers are full the send can make no progress, and after 200 ms it returns the
    // error code instead of blocking for good.
    EXPECT_EQ(platform::SendAll(served, lots.data(), lots.size(), 200), ETIMEDOUT);

    // The client waiting for bytes sees the end once the server's side is shut down.
    platform::WakeSignal wake;
    std::thread shutter([&] { platform::ShutdownSocket(served); });
    char byte = 0;
    // Starts at 1 so the loop is entered. If a wait runs out after 60 seconds it keeps a positive
    // value, and the check after the loop fails.
    long received = 1;
    while (received > 0 && platform::WaitReadable(client, wake, 60000) == platform::WaitResult::kReady) {
        received = platform::ReceiveSome(client, &byte, 1, &error);
        if (received > 0) {
            static char drain[1 << 16];
            // Bytes sent before the shutdown are still delivered first, so the client has to drain
            // them before it sees the end as 0 or an error below it.
            received = platform::ReceiveSome(client, drain, sizeof drain, &error);
        }
    }
    shutter.join();
    EXPECT_LE(received, 0) << "the stream ended";
    platform::CloseSocket(client);
    platform::CloseSocket(served);
    platform::CloseSocket(listener);
}

}  // namespace
