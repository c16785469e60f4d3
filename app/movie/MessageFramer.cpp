/*
 * Cuts incoming blocks at the terminator and hands each finished piece to Deliver, which joins it
 * to the text kept from earlier blocks and reports it as a message or a drop. Feed keeps an
 * unfinished end in partial_, or only counts its bytes once dropping_ is set, so partial_ never
 * grows past the limit between blocks.
 */
#include "app/movie/MessageFramer.h"

#include <utility>

namespace kelo::movie {

MessageFramer::MessageFramer(char terminator, std::function<void(std::string_view)> onMessage,
                             std::function<void(std::size_t)> onDropped)
    : terminator_(terminator), onMessage_(std::move(onMessage)), onDropped_(std::move(onDropped)) {}

void MessageFramer::Reset() {
    partial_.clear();
    dropping_ = false;
    droppedBytes_ = 0;
}

void MessageFramer::Deliver(std::string_view tail) {
    if (dropping_) {
        const std::size_t dropped = droppedBytes_ + tail.size();
        Reset();
        if (onDropped_) onDropped_(dropped);
        return;
    }
    std::string_view message;
    // With nothing kept, the view points straight into the caller's block and no copy is made.
    if (partial_.empty()) {
        message = tail;
    } else {
        partial_.append(tail);
        message = partial_;
    }
    if (message.size() > kMaxMessageBytes) {
        const std::size_t dropped = message.size();
        Reset();
        if (onDropped_) onDropped_(dropped);
        return;
    }
    // This also works across blocks: "AB\r" kept in partial_, then a block starting with "\n",
    // gives "AB".
    if (terminator_ == '\n' && !message.empty() && message.back() == '\r') message.remove_suffix(1);
    // The callback may not keep the view; the partial text is cleared after it.
    onMessage_(message);
    partial_.clear();
}

void MessageFramer::Feed(std::string_view block) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = block.find(terminator_, start);
        if (end == std::string_view::npos) break;
        Deliver(block.substr(start, end - start));
        start = end + 1;
    }
    const std::string_view rest = block.substr(start);
    if (rest.empty()) return;
    if (dropping_) {
        droppedBytes_ += rest.size();
    } else if (partial_.size() + rest.size() > kMaxMessageBytes) {
        dropping_ = true;
        droppedBytes_ = partial_.size() + rest.size();
        partial_.clear();
        partial_.shrink_to_fit();
    } else {
        partial_.append(rest);
    }
}

}  // namespace kelo::movie
