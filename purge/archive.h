#pragma once

// A year's archive: a new database, made by the Firebird that serves the accounting database,
// that the accounting program can open, holding the database as it is except that every one of
// the purge's tables keeps only that year's rows. Tables outside them are kept whole, so that the
// year's rows keep their catalogues.

#include "db/backup.h"
#include "db/connectionsettings.h"
#include "purge/tablerows.h"

#include <QString>

#include <memory>
#include <optional>

namespace kirve {

namespace db {
class Transaction;
}  // namespace db

struct ArchiveReport {
    QString file;                // as given
    std::optional<qint64> size;  // in bytes; none for a preview, which makes nothing
    TableCounts tables;          // each of the purge's tables, with its rows of the year
};

class YearArchive {
public:
    // The archive of `year` of the database of `source`, in `file`: embedded, a file on this
    // machine (a relative name in the current folder); through a server, the path the server
    // opens (db::DatabaseCopy). Throws db::Error for a name refused, or one taken already.
    YearArchive(const db::ConnectionSettings &source, const QString &file, qint32 year);
    ~YearArchive();  // not kept: nothing of it is left
    YearArchive(const YearArchive &) = delete;
    YearArchive &operator=(const YearArchive &) = delete;

    // Makes it, and gives it its name: a copy of the database, from which every row of another
    // year goes, with none of the copy's triggers running meanwhile; then its rows are counted.
    // With a backup file, the backup that makes the copy is written there too, into `backup`.
    // Throws db::Error when anything fails: nothing of it is left then.
    ArchiveReport make(const QString &backupFile, const db::Backup::Progress &progress,
                       std::optional<db::BackupResult> &backup);

    // Takes it away again. Never throws.
    void remove() noexcept;
    // From any thread: gives it up; make() then throws and nothing of it is left.
    void abandon() noexcept;

    // What the archive would hold, counted in a transaction of the database itself.
    static TableCounts rowsOfYear(db::Transaction &transaction, qint32 year);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve
