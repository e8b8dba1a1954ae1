#pragma once

// A year's archive: a new database, made by the Firebird that serves the accounting database,
// that the accounting program can open, holding the database as it is except that every table of
// the kinds chosen keeps only that year's rows. The other tables are kept whole, so that the
// year's rows keep their catalogues, except where a foreign key rule of theirs (ON DELETE CASCADE,
// SET NULL, SET DEFAULT) acts on the rows of other years deleted: those rules are named.

#include "backup/backup.h"
#include "db/connectionsettings.h"
#include "db/error.h"
#include "purge/purgeblock.h"
#include "purge/sideeffects.h"
#include "purge/tablerows.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kirve::db {
class Transaction;
}  // namespace kirve::db

namespace kirve::purge {

struct ArchiveReport {
    QString file;                // as given
    std::optional<qint64> size;  // in bytes; none for a preview, which makes nothing
    TableCounts tables;          // each table of the kinds chosen, with its rows of the year
    // The foreign key rules by which deleting the other years' rows changes tables outside those
    // (the archive's making runs no trigger): what of those tables the archive does not keep whole.
    std::vector<SideEffect> otherTablesChanged;
};

// What a run began making as the archive and could not take away again: not an archive of the
// year, or one of a year that was not purged. Each is empty when nothing is left there.
struct UnfinishedArchive {
    QString file;              // at the archive's name
    bool fileIsWhole = false;  // the archive was made, and its purge will not be
    QString copy;              // through a server, the copy of the whole database beside it, made first
    // A program ended at once while the server was making or dropping these: they may be left.
    QStringList perhaps;
    bool isEmpty() const { return file.isEmpty() && copy.isEmpty() && perhaps.isEmpty(); }
};

// A failure while the archive was being made, its text after "the archive could not be made: ",
// with the codes of the error that caused it.
class ArchiveError : public db::Error {
public:
    explicit ArchiveError(const db::Error &cause);
};

class YearArchive {
public:
    // The archive of `year` of the database of `source`, in `file`: embedded, a file on this
    // machine (a relative name in the current folder); through a server, the path the server
    // opens (backup::DatabaseCopy), with the whole copy it is made from beside it, at copyName().
    // Throws ArchiveError for a name refused, or one taken already.
    YearArchive(const db::ConnectionSettings &source, const QString &file, const PurgeSelection &selection);
    ~YearArchive();  // not kept: nothing of it is left
    YearArchive(const YearArchive &) = delete;
    YearArchive &operator=(const YearArchive &) = delete;

    // What make() does after the copy's backup has been read, step by step.
    enum class Step {
        Restoring,   // the backup restored into the copy, which may go on after it has been read
        Trimming,    // the other years' rows deleted from the copy, table by table
        Rebuilding,  // the trimmed copy copied into a file of the year's pages only
        Counting,    // the year's rows counted in the archive
    };
    // Called on the thread of make().
    struct Observer {
        std::function<void(Step step)> stepStarted;
        std::function<void(const QString &table, int index, int tableCount)> trimming;
    };

    // Makes it, and gives it its name: a copy of the database, from which every row of another
    // year goes, table by table, with none of the copy's triggers running meanwhile; that copy
    // is copied again into a file of the year's pages only, and dropped; then the archive's rows
    // are counted. With a backup file, the backup that makes the first copy is written there
    // too, into `backup`. Throws ArchiveError when anything fails: nothing of it is left then,
    // unless it cannot be taken away (unfinished()).
    ArchiveReport make(const QString &backupFile, const backup::Backup::Progress &progress,
                       std::optional<backup::BackupResult> &backup, const Observer &observer = {});

    // Takes it away again. True once nothing of it is left. Never throws.
    bool remove() noexcept;
    // From any thread: gives it up; make() then throws and nothing of it is left.
    void abandon() noexcept;
    // From any thread: what of it is not the whole archive and is still there, made by this run
    // and not taken away (through a server that has gone, or a file it cannot open).
    UnfinishedArchive unfinished() const noexcept;
    // From any thread, for a program about to end at once: what of it stays once the program has
    // ended (backup::DatabaseCopy::leftAtOnce), the archive itself only when given up. It is taken
    // away no more. Waits on the server a few seconds at most.
    UnfinishedArchive leftAtOnce() noexcept;
    // Whether it was made and is kept: its purge goes on.
    bool isKept() const noexcept;
    // From any thread: what make() said of it, while it is kept.
    std::optional<ArchiveReport> keptReport() const;

    // Through a server, where the whole copy is made: beside the archive, at a name of its own
    // that a run made only where nothing was, so that a run that could not drop it names it, and
    // a later run to the same archive finds it in its way and says so.
    static QString copyName(const QString &file);

    // The rows of the selection's year in each of its tables, in block order, counted in
    // `transaction`: in the database, what an archive would hold; in an archive, what it holds.
    static TableCounts countYear(db::Transaction &transaction, const PurgeSelection &selection);

    // What the archive would hold, read in a transaction of the database itself.
    static ArchiveReport contents(db::Transaction &transaction, const QString &file, const PurgeSelection &selection);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve::purge
