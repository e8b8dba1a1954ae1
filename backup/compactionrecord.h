#pragma once

// What a compaction through a server changes of the database while it runs, its shutdown to one
// attachment and its access mode, written down before it changes either, in a private folder
// beside the database that the run holds (os::PrivateFolder): a run killed meanwhile leaves the
// record, and the next run that finds it puts the database back as the record says.

#include <QString>
#include <QStringList>

#include <optional>

namespace kirve::db {
class ClientLibrary;
struct ConnectionSettings;
}  // namespace kirve::db

namespace kirve::backup {

struct CompactionRecord {
    QString file;        // the database, on this machine
    qint64 device = -1;  // the file it is, which a killed run may have left at either name
    qint64 inode = -1;
    bool madeReadOnly = false;  // it was writable, and is made read-only for the time of the copy

    QByteArray text() const;
    // From a folder's record file; nothing when there is none, or it is not one of these.
    static std::optional<CompactionRecord> readFrom(const QString &folder);
};

// What a run found of earlier compactions of a database through a server of this machine.
struct CompactionLeftovers {
    QStringList notes;           // what was put back, or could not be, one line each
    bool compactingNow = false;  // a live run is compacting it
};

// Puts back each database a killed compaction of `database` (as `path` on this machine, its old
// file kept as `keptName`) left shut down or read-only, when it is still as the record says and
// the record's run is gone, and removes what the killed runs left beside it. Never throws.
CompactionLeftovers settleKilledCompactions(db::ClientLibrary &client, const db::ConnectionSettings &database,
                                            const QString &path, const QString &keptName);

}  // namespace kirve::backup
