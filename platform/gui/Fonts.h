// Fonts the program brings along. The program ships some font files in its
// home folder and makes them available to its own windows when the system
// does not already have them (nothing is installed for other programs).
// Call from the UI thread.
#pragma once

namespace platform {

// True when the system's font configuration knows a font file of this name
// (the name alone, compared with the last component of each font's file).
bool IsFontFileInstalled(const char* fileName);

// Makes the fonts of the file at path (an absolute Linux path) available to
// this process (fontconfig's application fonts) and tells the text layout
// about them; call it on the UI thread at start-up, before other threads draw
// text. The number of fonts added, 0 when the file is missing or holds none.
int AddPrivateFont(const char* path);

}  // namespace platform
