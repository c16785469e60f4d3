// Sends replies to the connected lesson movie: each reply is its text and a
// terminating zero byte, sent whole under the sender's mutex, so replies from
// the command worker, the aligner's score callback and short workers never
// mix. The mutex is never held while waiting for anything but the send, and
// a send waits at most the stall limit for a peer that stopped reading: the
// reply then fails and the connection is shut down (not closed: its reader
// sees the end and lets the movie go), so later replies fail at once instead
// of waiting too. Owned by whoever wires the bridge; shared by every thread
// that replies.
#pragma once

#include "platform/CString.h"
#include "platform/Sync.h"

class CFlashSender {
public:
    // How long a reply may wait for a peer that takes no byte.
    static constexpr int kDefaultStallLimitMs = 10000;
    explicit CFlashSender(int stallLimitMs = kDefaultStallLimitMs) : stallLimitMs_(stallLimitMs) {}
    virtual ~CFlashSender() = default;
    CFlashSender(const CFlashSender&) = delete;
    CFlashSender& operator=(const CFlashSender&) = delete;

    // The connected movie's socket (-1: none). The sender never closes it.
    void SetSocket(int socket);
    int GetSocket();

    // True when the text and its zero byte were sent. An empty text is not
    // sent and counts as sent; with no movie connected, or when the send fails,
    // the failure is logged and the result is false. A send that stalled past
    // the limit also shuts the connection down and forgets the socket.
    bool SendClientMsg(const CString& strMsg);

private:
    platform::Mutex lock_;
    int socket_ = -1;
    const int stallLimitMs_;
};
