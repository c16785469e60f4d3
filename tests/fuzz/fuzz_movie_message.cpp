// Feeds arbitrary bytes to the readers of the lesson movie's input: the
// framing of the socket stream (in blocks as a socket gives them), each
// message's action, index list and sentence list, the reference decoding, and
// the /proc/net/tcp reader of the peer check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/movie/FlashXmlParser.h"
#include "app/movie/MessageFramer.h"
#include "platform/LoopbackSocket.h"

namespace {

void ReadMessage(std::string_view bytes) {
    if (bytes.size() > kelo::movie::kMaxMessageBytes) __builtin_trap();
    CString message(std::string(bytes).c_str());
    const int action = CFlashXmlParser::GetFlashAction(message);
    if (action < -2 || action > kFlashGetProgress) __builtin_trap();
    CFlashXmlParser::RestoreEncodedSymbols(message);
    for (const std::int32_t index : CFlashXmlParser::ParseIndexList(CFlashXmlParser::GetSentenceIdxArray(message), true)) {
        (void)index;
    }
    std::vector<CString> list;
    const int count = CFlashXmlParser::GetFlashDownLoadFile(message, list);
    if (list.size() > static_cast<std::size_t>(kMaxSentenceIndex) + 1) __builtin_trap();
    if (count >= 0 && static_cast<std::size_t>(count) != list.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kelo::movie::MessageFramer framer('\0', ReadMessage);
    // Block sizes from the first byte, so splits fall everywhere.
    const std::size_t block = size > 0 ? 1 + data[0] % 64 : 1;
    for (std::size_t at = 0; at < size; at += block) framer.Feed(input.substr(at, block));
    (void)platform::FindTcpSocketUid(input, 0x0100007F, 1024, 0x0100007F, 40000);
    return 0;
}
