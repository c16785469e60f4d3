// The Japanese grader's trace line.
#include <iostream>

#include "engine/grading/GraderJP.h"

void CGraderJP::TraceGradingWithRecordings() { std::cerr << "in CGraderJP::ComputeGrades()\n"; }
