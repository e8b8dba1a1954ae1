#pragma once

// What an archive says of itself: the year and the kinds it holds, the database it was made
// from, and what made it. kirve-purge writes it into the archive as it makes it, in a table of
// its own, and reads it back to put the year back.

#include "purge/purgeblock.h"

#include <QString>

namespace kirve::db {
class Connection;
class Transaction;
}  // namespace kirve::db

namespace kirve::purge {

// The record's table in the archive; "$" keeps it apart from the accounting program's names.
inline constexpr auto archiveRecordTable = "KIRVE$ARCHIVE";

struct ArchiveRecord {
    PurgeSelection selection;  // the year, and the kinds archived
    QString sourceDatabase;    // the database's file, as the engine that opened it named it
    QString madeBy;            // the program and its version
    QString madeAt;            // when, in UTC, as ISO 8601

    friend bool operator==(const ArchiveRecord &, const ArchiveRecord &) = default;
};

// The record of an archive of `selection` made now by this program, from the database that
// `source` runs in.
ArchiveRecord newArchiveRecord(db::Transaction &source, const PurgeSelection &selection);

// Makes the record's table in the archive and writes the record there, committed.
void writeArchiveRecord(db::Connection &archive, const ArchiveRecord &record);

// The record of the archive that `transaction` runs in, named `file` in what it says. Throws
// db::Error when the database holds none ("not an archive made by kirve-purge"), or one this
// program cannot read.
ArchiveRecord readArchiveRecord(db::Transaction &transaction, const QString &file);

// The file of the database that `transaction` runs in, as the engine that opened it names it:
// the same whether it was reached by the embedded engine or a server, by any host name or alias.
QString databaseFile(db::Transaction &transaction);

}  // namespace kirve::purge
