// The clip player: the program's animation clips (animated pictures under the
// ".qav" names) shown in a window and played once or in a loop. A clip is
// opened into a playback window, where it covers the window's client area,
// and is known by its device id until it is closed; the functions keep no
// other state, the caller keeps the id and closes it with _PlayEnd.
//
// A clip played once tells its notification window when it has ended: the
// window gets an EVT_CLIP_NOTIFY command event whose id is the device id.
// Nothing is sent to a notification window that is gone by then.
//
// Results: a device id (0 when the clip cannot be opened or shown), and for
// the other calls 0 on success or kClipBadDevice for an id that is not open.
// UI thread only.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include "platform/Types.h"

// The error of a call with a device id that is not open.
inline constexpr DWORD kClipBadDevice = 263;

// Sent to the notification window when a clip played once has ended.
wxDECLARE_EVENT(EVT_CLIP_NOTIFY, wxCommandEvent);

// Opens the clip file into hWndPlay's client area; its device id, or 0 when
// the file is not a clip that can be read or there is no playback window.
UINT _PlayBegin(const char* szFileName, wxWindow* hWndPlay, wxWindow* hWndNotify);
// Plays the clip from its start once; hWndNotify hears when it has ended.
// dwMarkOut and dwFrom are not used.
DWORD _Play(UINT wDeviceID, wxWindow* hWndNotify, DWORD dwMarkOut, DWORD dwFrom);
// Plays the clip from its start over and over (no notification).
DWORD _PlayRepeat(UINT wDeviceID, wxWindow* hWndNotify, DWORD dwMarkOut, DWORD dwFrom);
// Stops the clip where it is.
DWORD _Stop(UINT wDeviceID);
// Closes the clip: its picture leaves the playback window.
DWORD _PlayEnd(UINT wDeviceID);

// The clip's picture control, for tests and layout; null when not open.
wxWindow* ClipWindow(UINT wDeviceID);
// Whether the clip is playing now.
bool ClipIsPlaying(UINT wDeviceID);
