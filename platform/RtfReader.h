// A reader of the rich text (RTF) that the program itself writes for its
// word-and-phoneme view: it turns a document into styled runs of UTF-8 text.
//
// Understood: the font table (\fonttbl with \fN entries named up to ";"),
// the colour table (\colortbl with \redN \greenN \blueN entries ended by ";",
// the first, empty one the default colour), ignorable groups ({\*...},
// skipped whole), \cfN, \fN, \b and \b0, \par (a line break), \pard, nested
// {\rtf1 ...} bodies, and the escapes \{ \} \\ and \'hh. Text bytes are
// Windows-1252 (\ansicpg1252). Every other control word or symbol is
// skipped with its number. A font or colour defined again replaces the
// earlier definition.
//
// Any input is accepted: unbalanced braces end or are ignored, groups nested
// deeper than kMaxDepth are read as text of their parent, and numbers are
// clamped. Pure code, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace platform {

struct RtfRun {
    std::string text;   // UTF-8; a paragraph break is "\n"
    std::string font;   // the font table's name of the run's font, "" when none
    std::uint32_t colour = 0;  // 0x00BBGGRR
    bool defaultColour = true;  // colour 0 or an unknown colour index
    bool bold = false;
};

inline constexpr int kRtfMaxDepth = 64;

std::vector<RtfRun> ReadRtf(std::string_view rtf);

// The runs' text joined.
std::string RtfPlainText(const std::vector<RtfRun>& runs);

}  // namespace platform
