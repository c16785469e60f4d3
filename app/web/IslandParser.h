// Reads a lesson page's data island into the session objects. The page's
// bytes (UTF-8) and its content type come from the content browser; the
// island is the content of the element with id "Kelo", an XML document with
// the root KeloApplication. UI thread only.
//
// Returns 1, or: 0xF00007DC the page is not text/html, 0xF00007EA no island
// (both set the default web buttons: all on but automatic recording),
// 0xF00007E0 the island is not well-formed (line and position logged), or the
// code of the first item that breaks the schema (0xF00007E1, E2, E3, E4, or a
// teacher-list code); what the steps before it stored stays.
#pragma once

#include <list>
#include <string>
#include <string_view>

#include "app/web/Profiles.h"
#include "platform/CString.h"

namespace web {

// The main dialog's values that a page sets.
struct IslandDialogValues {
    CString strSessionChecksum;   // sum of the session id's bytes as signed 8-bit values, "%d"
    int nRecordLocked = 0;        // manual Record button locked (automatic recording allowed)
    int nOralContest = 0;         // the page runs an oral contest
    CString strContestID;         // kept when a page gives none
    CString strAccountID;
    int nMouseWordSelection = 0;
    int nRecordingFinished = 0;
};

struct IslandTargets {
    CSystemProfile* system = nullptr;
    CStudentProfile* student = nullptr;
    CTeacherProfile* teacher = nullptr;
    std::list<CWebAction>* webActions = nullptr;
    std::list<CClientAction>* clientActions = nullptr;
    COralContestStore* oralContest = nullptr;
    IslandDialogValues* dialog = nullptr;
    CString webServer;            // completes a service URL given without "://"
    int singleTeacher = 0;        // out: the page lists exactly one teacher
    CString selectedTeacherID;    // out: Value of the selected list item
};

int ParseIslandPage(std::string_view pageUtf8, std::string_view contentType, IslandTargets& targets);

}  // namespace web
