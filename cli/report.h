#pragma once

// What kirve-purge prints on standard output, once the outcome is known.

#include "cli/options.h"
#include "purge/purgereport.h"

#include <QByteArray>
#include <QString>

namespace kirve::cli {

// "TABLE  rows" for each table, then "total  rows", the counts lined up; then the backup made
// before, "backup  N bytes  FILE"; then, for a preview, a note for each side effect.
QString textReport(const PurgeRequest &request, const PurgeReport &report);

// One JSON object on one line: year, kinds, dryRun, tables (table and rows), total,
// sideEffects, collection and backup (file and bytes).
QByteArray jsonReport(const PurgeRequest &request, const PurgeReport &report);

// "note: " and what the side effect does.
QString sideEffectNote(const SideEffect &effect);

// What became of the collection after the purge, in one line.
QString collectionNote(const Collection &collection);

}  // namespace kirve::cli
