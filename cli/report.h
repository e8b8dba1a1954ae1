#pragma once

// What kirve-purge prints on standard output, once the outcome is known, and its notes.

#include "cli/options.h"
#include "db/error.h"
#include "purge/purgereport.h"
#include "purge/yearrestore.h"

#include <QByteArray>
#include <QString>

namespace kirve::cli {

// "TABLE  rows" for each table, then "total  rows", the counts lined up; then the backup made
// before, "backup  N bytes  FILE"; then, for a preview, a note for each side effect; then the
// compaction's "compacted  N bytes, from N  FILE", and "old file kept  FILE" when it is.
QString textReport(const PurgeRequest &request, const purge::PurgeReport &report);

// One JSON object on one line, whatever the outcome: outcome ("committed", "cancelled",
// "failed" or "unknown"; "compacted" for a compaction alone, which is told as Committed), year
// (null without a purge), kinds, dryRun, backup (file and bytes, or null), archive (or null: none
// is there), unfinishedArchive and unfinishedCopy (a file name, or null), mayBeLeft (the files a
// run ended at once may have left: the server was making or removing them), compaction (null unless
// asked for: file, bytesBefore, bytesAfter, oldFile and problem, or error), sideEffects, and when
// a purge committed tables (table and rows) and total; with `error`, error (message, codes and
// sqlState, and stage "archive" when the archive could not be made).
QByteArray jsonReport(const PurgeRequest &request, purge::PurgeRun::Outcome outcome, const purge::PurgeReport &report,
                      const db::Error *error = nullptr, const db::Error *compactionError = nullptr);

// For a year put back: "TABLE  rows" for each table in the order the rows go back (a preview's
// from the archive), then "total  rows"; then "archive  FILE" with the year and kinds it holds and
// what made it, and for a preview a note for each side effect.
QString restoreTextReport(const PurgeRequest &request, const purge::RestoreReport &report);

// As jsonReport, for a year put back: outcome, year and kinds (as the archive says; null and empty
// before it was read), dryRun, restoredFrom (file, sourceDatabase, madeBy, madeAt; null before it
// was read), sideEffects, tables and total once committed, and error.
QByteArray restoreJsonReport(const PurgeRequest &request, purge::PurgeRun::Outcome outcome,
                             const purge::RestoreReport &report, const db::Error *error = nullptr);

// For a command line that was refused: outcome "failed", usageError true, and error (message,
// empty codes, null sqlState); nothing of the run, which never started.
QByteArray jsonUsageError(const QString &message);

// "note: " and what the side effect does.
QString sideEffectNote(const purge::SideEffect &effect);

// What standard error says of each file this run began as the archive and could not take away.
QStringList unfinishedArchiveNotes(const purge::UnfinishedArchive &left);

// What standard error says of a database the compaction shut down through its server and could
// not bring back online.
QString shutDownNote(const QString &database);

// What became of the collection after the purge, in one line.
QString collectionNote(const purge::Collection &collection);

}  // namespace kirve::cli
