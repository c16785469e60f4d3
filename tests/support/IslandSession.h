// The session objects that a lesson page's data island is read into, for the
// tests and fuzz targets that read pages (header only: the program's web
// client is linked by those that use it).
#pragma once

#include <list>

#include "app/web/IslandParser.h"

namespace testsupport {

struct IslandSession {
    CSystemProfile system;
    CStudentProfile student;
    CTeacherProfile teacher;
    std::list<CWebAction> webActions;
    std::list<CClientAction> clientActions;
    COralContestStore contest;
    web::IslandDialogValues dialog;

    // The targets of ParseIslandPage, completing service URLs with webServer.
    web::IslandTargets Targets(const char* webServer) {
        return {&system, &student, &teacher, &webActions, &clientActions, &contest, &dialog, webServer, 0, ""};
    }
};

}  // namespace testsupport
