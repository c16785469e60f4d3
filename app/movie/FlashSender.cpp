/*
 * Sends replies one at a time over a socket that others set and close. The socket number is read
 * and changed only under the mutex that also covers the whole send, so once SetSocket returns, no
 * reply is still using the earlier socket.
 */
#include "app/movie/FlashSender.h"

#include <cerrno>

#include "audio/ErrorReport.h"
#include "platform/LoopbackSocket.h"

void CFlashSender::SetSocket(int socket) {
    platform::SingleLock hold(lock_);
    socket_ = socket;
}

int CFlashSender::GetSocket() {
    platform::SingleLock hold(lock_);
    return socket_;
}

bool CFlashSender::SendClientMsg(const CString& strMsg) {
    platform::SingleLock hold(lock_);
    // Checked before the empty text, so an empty reply also fails when no movie is connected.
    if (socket_ < 0) {
        dLog(CErrorReport::LOG_WARNING, "<CFlashSender::SendClientMsg> SocketClient is NULL!");
        return false;
    }
    if (strMsg.GetLength() == 0) return true;
    // The zero byte that ends the text goes in the same send.
    const int error =
        platform::SendAll(socket_, strMsg, static_cast<std::size_t>(strMsg.GetLength()) + 1, stallLimitMs_);
    if (error != 0) {
        dLog(CErrorReport::LOG_ERROR, "<CFlashSender::SendClientMsg> Send failed - [%s],[%d]",
             static_cast<const char*>(platform::SocketErrorText(error)), error);
        // Other send errors keep the socket, so the next reply tries it again.
        if (error == ETIMEDOUT) {
            // Part of a reply may have gone: the stream is no longer framed.
            dLog(CErrorReport::LOG_ERROR,
                 "<CFlashSender::SendClientMsg> the movie took no byte for %d ms; its connection is shut down",
                 stallLimitMs_);
            platform::ShutdownSocket(socket_);
            socket_ = -1;
        }
        return false;
    }
    return true;
}
