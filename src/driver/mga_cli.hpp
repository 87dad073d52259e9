// zelk mga: designs a gravity-assist trajectory (mga_request/request.hpp for
// the arguments) and writes its report, JSON document and CSV of events.
#pragma once

#include <string>
#include <vector>

namespace zelk {

// Runs the command on the words after "mga"; returns the exit status (0,
// 1 for a failure during the work or a write error, 2 for bad usage or
// input), the message already written on standard error.
int run_mga(const std::vector<std::string>& args);

}  // namespace zelk
