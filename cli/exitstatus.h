#pragma once

// The exit statuses of kirve-purge, in one place: the program, its help, its manual page and the
// benchmark's driver all take them from here.

// The meanings are marked for translation (lupdate reads the mark); the manual page's writer,
// built without Qt, takes them as they are.
#if __has_include(<QtGlobal>)
#include <QtGlobal>
#else
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace kirve::cli {

enum ExitStatus : int {
    Done = 0,
    DatabaseFailed = 1,
    UsageFailed = 2,
    OutcomeUnknown = 3,
    CompactionFailed = 4,
    Interrupted = 130,
};

struct ExitStatusMeaning {
    ExitStatus status;
    const char *meaning;  // plain text, one sentence or two
};

// Every status, in the order the help and the manual page list them.
inline constexpr ExitStatusMeaning exitStatusMeanings[] = {
    {Done, QT_TRANSLATE_NOOP("KirvePurge", "Done.")},
    {DatabaseFailed,
     QT_TRANSLATE_NOOP("KirvePurge", "A database error, or a backup that failed; the server's message is "
                                     "on standard error and nothing was deleted (with --restore-year, nothing was "
                                     "put back).")},
    {UsageFailed,
     QT_TRANSLATE_NOOP("KirvePurge", "A usage error, named on standard error, or an incomplete server.txt; "
                                     "nothing was touched.")},
    {OutcomeUnknown, QT_TRANSLATE_NOOP("KirvePurge", "The commit request was sent and its answer never came (the "
                                                     "connection was lost, or the program was ended at once while it "
                                                     "waited): the purge may or may not have been committed. The same "
                                                     "command with --dry-run tells which (counts of 0: it was; with "
                                                     "--restore-year, a refusal that names the year's rows: it "
                                                     "was).")},
    {CompactionFailed,
     QT_TRANSLATE_NOOP("KirvePurge", "--compact was refused, failed or was interrupted: the database is at its name "
                                     "as it was before the compaction, and nothing of the new file is left. A purge "
                                     "asked for with it is done when the report lists its tables.")},
    {Interrupted, QT_TRANSLATE_NOOP("KirvePurge", "Interrupted by Ctrl+C, SIGTERM or SIGHUP before the commit: the "
                                                  "statement was cancelled and rolled back, nothing was deleted "
                                                  "(with --restore-year, nothing was put back).")},
};

}  // namespace kirve::cli
