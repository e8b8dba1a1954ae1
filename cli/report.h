#pragma once

// What kirve-purge prints on standard output, once the outcome is known, and its notes.

#include "cli/options.h"
#include "db/error.h"
#include "purge/purgereport.h"

#include <QByteArray>
#include <QString>

namespace kirve::cli {

// "TABLE  rows" for each table, then "total  rows", the counts lined up; then the backup made
// before, "backup  N bytes  FILE"; then, for a preview, a note for each side effect.
QString textReport(const PurgeRequest &request, const PurgeReport &report);

// One JSON object on one line, whatever the outcome: outcome ("committed", "cancelled",
// "failed" or "unknown"), year, kinds, dryRun, backup (file and bytes, or null), archive (or
// null: none is there), unfinishedArchive (a file name, or null), sideEffects, and when committed
// tables (table and rows) and total; with `error`, error (message, codes and sqlState, and stage
// "archive" when the archive could not be made).
QByteArray jsonReport(const PurgeRequest &request, PurgeRun::Outcome outcome, const PurgeReport &report,
                      const db::Error *error = nullptr);

// For a command line that was refused: outcome "failed", usageError true, and error (message,
// empty codes, null sqlState); nothing of the run, which never started.
QByteArray jsonUsageError(const QString &message);

// "note: " and what the side effect does.
QString sideEffectNote(const SideEffect &effect);

// What standard error says of a file this run began as the archive and could not take away.
QString unfinishedArchiveNote(const QString &file);

// What became of the collection after the purge, in one line.
QString collectionNote(const Collection &collection);

}  // namespace kirve::cli
