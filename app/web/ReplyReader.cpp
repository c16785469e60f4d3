/*
 * Turns a reply body into a message and a list of actions. ReadServerReply parses the bytes and
 * branches on the root's name; ReadSuccess takes the message, counts the actions to size the array
 * and then has ReadActions fill it, with ReadAutoUpdateInfo building each record. The helpers
 * return 1 or a negative error code, which is passed up unchanged and ends the reading at once.
 * Results are copied into strings and records, so nothing refers to the parsed document after the
 * return.
 */
#include "app/web/ReplyReader.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <string>

#include "app/web/WebErrors.h"
#include "app/web/WebLog.h"

namespace web {
namespace {

// The text of an element and all it holds, as the request object gives it.
CString NodeText(const pugi::xml_node& node) {
    std::string text;
    struct Collector : pugi::xml_tree_walker {
        std::string* out;
        bool for_each(pugi::xml_node& n) override {
            // Text and CDATA are joined in document order: "a<b>b</b>c" gives "abc". Returning
            // true keeps the walk going.
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) *out += n.value();
            return true;
        }
    } collector;
    collector.out = &text;
    // The node is only a handle, so this copies no tree; traverse cannot be called on the const
    // reference.
    pugi::xml_node copy = node;
    copy.traverse(collector);
    return CString(text.c_str(), static_cast<int>(text.size()));
}

int DecimalOrZero(const CString& text) {
    char* end = nullptr;
    const long value = std::strtol(text.GetString(), &end, 10);
    // end still at the start means that no number was found. Text after the digits is ignored:
    // "12abc" gives 12.
    if (end == text.GetString() || value > 0x7FFFFFFFL || value < -0x7FFFFFFFL) return 0;
    return static_cast<int>(value);
}

int ReadAutoUpdateInfo(const pugi::xml_node& action, CRequestActionArray& actions) {
    static const char* const kItems[] = {"DownloadFlag", "DownloadURL", "CurrentVersion", "FileSize"};
    CString values[4];
    // When the element is absent this is a null node, whose children are null too, so the loop
    // below reports the first item as missing.
    const pugi::xml_node info = action.child("AutoUpdateInfo");
    for (int i = 0; i < 4; ++i) {
        const pugi::xml_node item = info.child(kItems[i]);
        // Only a missing element is an error; an empty one passes and gives empty text, or 0 for
        // the two numbers.
        if (!item) {
            WebLog(1, "Can not find element[AutoUpdateInfo/%s] in [%s].", kItems[i], "ParseRequestAutoUpdateInfo");
            return kErrNoElement;
        }
        values[i] = NodeText(item);
    }
    // The record is made after all four items were found, so an incomplete offer never reaches the
    // array.
    auto record = std::make_unique<CAutoUpdateInfo>();
    record->strDownloadFlag = values[0];
    record->StrDownloadURL = values[1];
    record->nCurrentVersion = DecimalOrZero(values[2]);
    record->FileSize = DecimalOrZero(values[3]);
    WebLog(5, "<ParseRequestAutoUpdateInfo> DownloadFlag = %s, DownloadURL = %s, CurrentVersion = %d, FileSize = %d",
           record->strDownloadFlag.GetString(), record->StrDownloadURL.GetString(), record->nCurrentVersion,
           record->FileSize);
    actions.AddRequestAction("AutoUpdateInfo", std::move(record));
    return 1;
}

int ReadActions(const pugi::xml_node& list, CRequestActionArray& actions) {
    for (pugi::xml_node action = list.child("Action"); action; action = action.next_sibling("Action")) {
        const pugi::xml_attribute name = action.attribute("Name");
        // A Name that is present but empty passes this test and fails the next one, with the other
        // error code.
        if (!name) {
            WebLog(1, "Can not get item attribute [@Name] in [%s].", "ParseHTTPRequestActionList");
            return kErrNoValue;
        }
        if (std::string(name.value()) != "AutoUpdateInfo") {
            WebLog(1, "Invalid request action name in [%s].", "ParseHTTPRequestActionList");
            return kErrBadValue;
        }
        const int result = ReadAutoUpdateInfo(action, actions);
        if (result < 0) {
            WebLog(1, "Parse Auto update info fails in [%s].", "ParseHTTPRequestActionList");
            return result;
        }
    }
    return 1;
}

int ReadSuccess(const pugi::xml_node& root, CString& message, CRequestActionArray& actions) {
    const pugi::xml_node errMsg = root.child("ErrMsg");
    if (!errMsg) {
        WebLog(1, "Can not find element[Success/ErrMsg] in [%s].", "ParseHTTPRequestSuccessXML");
        return kErrNoElement;
    }
    // Stored before the actions are read, so the message is kept even when one of them fails.
    message = NodeText(errMsg);
    int count = 0;
    // Counts over all RequestActions elements first, because SetActionNum frees the existing slots
    // and can be called only once per reply. Lists with 1 and 2 actions need 3 slots.
    for (pugi::xml_node list = root.child("RequestActions"); list; list = list.next_sibling("RequestActions"))
        for (pugi::xml_node a = list.child("Action"); a; a = a.next_sibling("Action")) ++count;
    // Without actions the array is left untouched, with whatever it held before.
    if (count == 0) return 1;
    // Makes the slots but keeps the fill count, so the caller must clear an array that was used
    // for an earlier reply.
    actions.SetActionNum(count);
    for (pugi::xml_node list = root.child("RequestActions"); list; list = list.next_sibling("RequestActions")) {
        const int result = ReadActions(list, actions);
        if (result < 0) return result;
    }
    return 1;
}

}  // namespace

int ReadServerReply(const char* bytes, std::size_t byteCount, CString& message, CRequestActionArray& actions) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes, byteCount, pugi::parse_default, pugi::encoding_utf8);
    // After a parse error the root is taken as null, so a tree that was read in part is not used.
    const pugi::xml_node root = parsed ? document.document_element() : pugi::xml_node();
    if (!root) {
        WebLog(1, "Get documentElement fails with null node in [%s].", "SendHTTPRequest");
        return kErrNoNode;
    }
    const std::string name = root.name();
    if (name == "Success") {
        const int result = ReadSuccess(root, message, actions);
        if (result < 0) {
            WebLog(1, "ParseHTTPRequestAutoUpdateXML fails with error code[%d] in [%s].", result, "SendHTTPRequest");
            return result;
        }
        return kReplySuccess;
    }
    if (name == "Fault") {
        const pugi::xml_node errMsg = root.child("ErrMsg");
        if (!errMsg) {
            WebLog(1, "Can not find node[Fault/ErrMsg] in [%s].", "ParseHTTPRequestFailXML");
            WebLog(1, "ParseHTTPRequestFailXML fails with error code[%d] in [%s].", kErrNoElement, "SendHTTPRequest");
            return kErrNoElement;
        }
        message = NodeText(errMsg);
        return kReplyFault;
    }
    // Only the root's name is logged, not the body.
    WebLog(1, "Invalid HTTP Request return value in [%s] with XML[%s].", "SendHTTPRequest", name.c_str());
    return kErrReplyRoot;
}

}  // namespace web
