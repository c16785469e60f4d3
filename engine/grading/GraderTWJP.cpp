// The Japanese grader's trace line.
#include "engine/grading/GraderJP.h"

#include "audio/ErrorReport.h"

void CGraderJP::TraceGradingWithRecordings() {
    dLog(CErrorReport::LOG_DEBUG, "in CGraderJP::ComputeGrades()");
}
