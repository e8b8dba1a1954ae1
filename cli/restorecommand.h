#pragma once

#include "cli/options.h"

namespace kirve::cli {

// Puts back the year of the request's archive, or with --dry-run says what would come back: its
// report on standard output once the outcome is known, messages on standard error. Returns the
// exit status (exitstatus.h).
int runRestoreCommand(const PurgeRequest &request);

}  // namespace kirve::cli
