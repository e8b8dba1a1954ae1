#pragma once

#include "cli/options.h"

namespace kirve::cli {

// Runs the request: the preview or the purge, its report on standard output once the outcome is
// known, messages on standard error. Returns the exit status (exitstatus.h).
int runPurgeCommand(const PurgeRequest &request);

}  // namespace kirve::cli
