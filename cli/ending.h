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

// What the run was: a preview only counts, a purge deletes, a restore puts a year back.
enum class RunKind { Preview, Purge, Restore };
// How the program ends: by itself, or at once while the run still goes (see StopSignals).
enum class Ended { ByItself, AtOnce };
// Whether a purge came before a compaction: with --compact alone, none did.
enum class PurgeBefore { None, Committed };

Ending endingOf(purge::PurgeRun::Outcome outcome, RunKind kind, Ended ended);

// How a compaction that was asked for ended.
enum class Compacted {
    Done,
    Refused,      // before anything, the purge too, was done
    Failed,       // the old file is at its name as before
    Interrupted,  // by a stop signal, with the same result
    NotOpening,   // the new file is in place but did not open at its name; the old one is kept
};
Ending compactionEndingOf(Compacted compacted, PurgeBefore purgeBefore);

// Where a compaction was when the program was ended at once: the swap is made whole or not at all.
enum class CompactionAtOnce { NotAsked, InPlace, NotInPlace };
// The program ended at once: what the run had come to (`outcome`; Cancelled for a compaction
// alone), and the compaction.
Ending endingAtOnce(purge::PurgeRun::Outcome outcome, RunKind kind, PurgeBefore purgeBefore,
                    CompactionAtOnce compaction);

}  // namespace kirve::cli
