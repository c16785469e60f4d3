// Paths. The system writes its paths the Windows way ("\Documents\x.Log",
// ".\Vdata\", "C:\Vamlo\Kelo\", folders ending in a backslash); MapPath is the
// one place where such a path becomes a Linux path. Folder functions return
// their folder with a trailing '/', as the system expects of folders.
#pragma once

#include "platform/CString.h"

namespace platform {

// Maps a Windows-style path to Linux:
//   - backslashes become '/', and runs of separators one '/' (two-byte
//     characters of a non-UTF-8 code page are stepped over whole, so their
//     second byte is never taken for a backslash);
//   - a leading "%NAME%" is replaced by GetEnv(NAME) (so "%HOMEPATH%\x" is
//     the home folder's "x");
//   - a leading drive letter ("C:") is dropped: "C:\Vamlo\" is "/Vamlo/";
//   - a leading ".\" is the program folder: ".\Vdata\" is ProgramFolder() + "Vdata/".
// A path without any of these comes back unchanged.
// The system's paths ignore case ("Vdata" and "VData" name one folder): when
// the mapped path does not exist, each leading component that exists only in
// another ASCII case becomes the name on disk (the least in byte order when
// several match); the components from the first one missing in every case
// stay as written.
CString MapPath(const char* path);

// The full path of the running program's executable (from /proc/self/exe);
// empty when the system does not tell it.
CString ProgramPath();

// The folder of the running program's executable, with a trailing '/'.
CString ProgramFolder();

// The user's home folder ($HOME, else the password database), without a
// trailing '/' (as the system's HOMEPATH).
CString HomeFolder();

// The user's desktop folder, without a trailing '/': XDG_DESKTOP_DIR of
// ~/.config/user-dirs.dirs (its "$HOME" expanded), else ~/Desktop.
CString DesktopFolder();

// The folder for temporary files ($TMPDIR, else /tmp), with a trailing '/'.
CString TempFolder();

// An environment value. The Windows names the system asks for map to their
// Linux counterparts: HOMEPATH and USERPROFILE give HomeFolder(); TEMP and TMP
// give TempFolder() without its trailing '/'. Empty when unset.
CString GetEnv(const char* name);

// The part of path up to and including its last '/' (empty when none).
CString FolderOfPath(const CString& path);

// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const char* path);

// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateFolders(const char* path);

// Creates the folder (one level, mode 0700) when missing; true when it then is
// a private folder: a folder, not a link, owned by the user running the
// program, that no one else may write.
bool MakePrivateFolder(const char* path);

// The folder with a trailing separator ('/' added unless it ends in '/' or
// '\'); an empty text stays empty.
CString WithTrailingSlash(const CString& folder);

// True when the file or folder exists.
bool PathExists(const char* path);

// True when the path exists and is a folder (links followed).
bool IsFolder(const char* path);

// True when both exist and the path, with every link and "." or ".." resolved,
// is the folder (likewise resolved) or lies below it. A link inside the folder
// that leads out of it is outside.
bool IsInsideFolder(const char* path, const char* folder);

}  // namespace platform
