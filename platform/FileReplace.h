// Replacing a whole file safely: the new contents go to a temporary file in
// the same folder, which is flushed to the disk and then renamed over the
// file, so a reader sees the old or the new file and an interrupted write
// loses nothing. Symbolic links on the way are followed: the file they lead
// to is replaced and the links stay links. The file keeps its permission
// bits; a new file gets newFileMode. Any thread; writers of one file must
// exclude each other themselves (the last rename wins).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file that path names once its symbolic links are followed (path itself
// when it is no link, also when it does not exist; the target of a dangling
// link). False for a chain of links that does not end.
bool ResolveFileLinks(const std::string& path, std::string& resolved);

enum class ReplaceResult {
    Done,
    CannotCreate,  // the temporary file cannot be made, or the rename failed
    WriteFailed,   // writing or flushing the temporary file failed
};

ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes,
                                  unsigned newFileMode = 0644);

// Moves a file to another name (an existing file there is replaced): a rename,
// or a copy and a removal across file systems. Empty on success, else the reason.
std::string MoveFileTo(const std::string& from, const std::string& to);

}  // namespace platform
