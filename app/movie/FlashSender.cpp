#include "app/movie/FlashSender.h"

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
    if (socket_ < 0) {
        dLog(CErrorReport::LOG_WARNING, "<CFlashSender::SendClientMsg> SocketClient is NULL!");
        return false;
    }
    if (strMsg.GetLength() == 0) return true;
    // The zero byte that ends the text goes in the same send.
    const int error = platform::SendAll(socket_, strMsg, static_cast<std::size_t>(strMsg.GetLength()) + 1);
    if (error != 0) {
        dLog(CErrorReport::LOG_ERROR, "<CFlashSender::SendClientMsg> Send failed - [%s],[%d]",
             static_cast<const char*>(platform::SocketErrorText(error)), error);
        return false;
    }
    return true;
}
