// Error codes of the web-server client. Every web-client operation that
// returns an int gives a non-negative value on success and one of these.
#pragma once

#include <cstdint>

namespace web {

inline constexpr int kReplySuccess = 16;  // the server answered Success
inline constexpr int kReplyFault = 32;    // the server answered Fault (not an error of the call)

inline constexpr int kErrParseUrl = static_cast<int>(0xF00007DAu);       // voice-file URL not split / not HTTP
inline constexpr int kErrDownload = static_cast<int>(0xF00007DBu);       // a download failed
inline constexpr int kErrNotHtml = static_cast<int>(0xF00007DCu);        // the page is not text/html
inline constexpr int kErrCreate = static_cast<int>(0xF00007DFu);         // request object not made
inline constexpr int kErrIslandXml = static_cast<int>(0xF00007E0u);      // the island is not well-formed
inline constexpr int kErrNoElement = static_cast<int>(0xF00007E1u);      // a required element is missing
inline constexpr int kErrNoNode = static_cast<int>(0xF00007E2u);         // no document element / item
inline constexpr int kErrNoValue = static_cast<int>(0xF00007E3u);        // a required attribute or text
inline constexpr int kErrBadValue = static_cast<int>(0xF00007E4u);       // a value outside its set
inline constexpr int kErrUnreadable = static_cast<int>(0xF00007E5u);     // text unreadable
inline constexpr int kErrOpen = static_cast<int>(0xF00007E6u);           // the request could not be opened
inline constexpr int kErrSend = static_cast<int>(0xF00007E7u);           // the last send failed
inline constexpr int kErrReply = static_cast<int>(0xF00007E8u);          // no reply document (or over 4 MiB)
inline constexpr int kErrReplyRoot = static_cast<int>(0xF00007E9u);      // reply root neither Success nor Fault
inline constexpr int kErrNoIsland = static_cast<int>(0xF00007EAu);       // the page has no island

}  // namespace web
