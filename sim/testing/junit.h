// Test results as JUnit XML, the report CI systems read: one testsuite a scenario file, one
// testcase a case, its time the wall time, a failure element holding the failure's account.

#ifndef SIM_TESTING_JUNIT_H
#define SIM_TESTING_JUNIT_H

#include <ostream>
#include <vector>

#include "testing/case_runner.h"

namespace sim {

void write_junit(std::ostream& out, const std::vector<CaseResult>& results);

// Text made safe for XML 1.0: markup characters escaped, the console's Latin-1 bytes as
// UTF-8, control characters XML cannot hold written as \xHH.
std::string xml_text(const std::string& bytes);

} // namespace sim

#endif
