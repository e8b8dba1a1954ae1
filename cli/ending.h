#pragma once

// How kirve-purge ends: the one rule from how its run ended to what it says and its exit status.

#include "cli/exitstatus.h"
#include "purge/purgerun.h"

#include <QString>

namespace kirve::cli {

struct Ending {
    ExitStatus status = Done;
    QString verdict;  // what standard error says of it, after the error's own text; may be empty
};

// `purge` tells whether the run could delete (a purge) or only counts (a preview); `givenUp`, that
// the program is being ended at once, the run still going (see StopSignals).
Ending endingOf(purge::PurgeRun::Outcome outcome, bool purge, bool givenUp);

}  // namespace kirve::cli
