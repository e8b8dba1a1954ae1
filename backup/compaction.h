#pragma once

// A database rebuilt by its own Firebird into a new file that holds only its live data, and put
// in place of the old file: Firebird keeps the pages that deleted rows freed inside the file, and
// only a backup restored into a new file gives them back. The new file is made beside the old one
// (DatabaseCopy, a replacement), checked against it, given its owner, group and mode, and renamed
// over it in one step, the old file kept under a second name until then. Only with the database
// to itself: embedded, this process's engine holds the file from the first attach to the swap;
// through a server of this machine, the database is shut down to one attachment (new ones are
// refused, nobody is forced out) and made read-only, so that nobody can write to it from the
// backup's start to the swap, not even whoever takes that one attachment while the backup lets
// go of it; it is made writable and brought back online whatever ends the run, and by the next
// run where this one was killed (settleLeftovers). Through a server on another machine its files
// cannot be renamed here: refused. On Windows, which renames no file Firebird holds open, refused
// too.

#include "backup/backup.h"
#include "backup/compactionrecord.h"
#include "db/connectionsettings.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kirve::backup {

struct CompactionResult {
    QString file;  // the database, on this machine
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;
    QString oldFile;                     // where the old file is kept; empty when it was removed
    std::optional<BackupResult> backup;  // the backup that made the new file, when asked for
    // What went wrong once the new file was in place (the old file is then kept); empty when
    // nothing did.
    QString problem;
};

class Compaction {
public:
    // The suffix of the name the old file is kept under until the new one is in place.
    static constexpr char keptSuffix[] = ".before-compact";

    enum class Step { Backup, Restore, Check, Swap };
    // What becomes of the old file once the new one is in place.
    enum class OldFile { Keep, Remove };
    struct Observer {
        std::function<void(Step step)> stepStarted;
        Backup::Progress backingUp;  // the backup's bytes so far
    };

    Compaction();
    ~Compaction();
    Compaction(const Compaction &) = delete;
    Compaction &operator=(const Compaction &) = delete;

    // Throws Error when the database cannot be compacted now: this is Windows, the server is on
    // another machine, the database is not one plain file of one name here (a link, more names,
    // more files, a shadow), the new file could not be given the old one's owner (embedded) or
    // its owner is not the user (through the server), an old file of an earlier compaction is in
    // the way, it is shut down, another run compacts it, or another attachment is open (named).
    // Changes nothing of the database; puts back what killed compactions left (settleLeftovers).
    void check(const db::ConnectionSettings &database);

    // Through a server of this machine: puts back each database that compactions of `database`,
    // killed while they held it, left shut down or read-only, and removes what they left beside
    // it (CompactionRecord). For every run on a database, before anything else. Never throws.
    static CompactionLeftovers settleLeftovers(const db::ConnectionSettings &database);

    // Checks, rebuilds the database and puts it in place. With a backup file, the backup that
    // makes the new file is written there too. The old file is removed once the new one is in
    // place, or kept (CompactionResult::oldFile). Throws Error when it is
    // refused or anything fails before the swap: the old file is then at its name, unchanged,
    // and nothing of the new one is left.
    CompactionResult run(const db::ConnectionSettings &database, const QString &backupFile, OldFile oldFile,
                         const Observer &observer = {});

    // From any thread, at any time, for good: gives the rebuild up; run() then throws, unless the
    // new file is in place already. What this machine holds of the new file goes now.
    void abandon() noexcept;
    // From any thread: whether run() has put the new file in place.
    bool isInPlace() const;
    // From any thread: the database while run() holds it shut down through its server, for a
    // program that ends at once to name it; empty otherwise.
    QString shutDownDatabase() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve::backup
