#pragma once

// A full backup of a database through the Firebird service manager, in the format gbak reads
// (`gbak -c FILE NEW.FDB` restores it), into a file of this program's own on this machine: made
// new, readable by its owner only, at its name only once it is whole and on disk. The embedded
// engine, in this process, writes it into a private folder beside its name (os::PrivateFolder),
// from where it is linked to the name; a server sends it here, where this program writes it
// (os::NewFile).

#include "db/connectionsettings.h"

#include <QString>

#include <functional>
#include <memory>

namespace kirve::db {
class ServiceManager;
}  // namespace kirve::db

namespace kirve::backup {

struct BackupResult {
    QString file;     // where it was written, as given (a relative name: from the current folder)
    qint64 size = 0;  // in bytes, all on disk
};

class Backup {
public:
    // With progress asked for, a line of it every so many records, where the server says lines.
    static constexpr int progressInterval = 20000;

    // The bytes written so far. Called on the thread running run(); an exception from it ends
    // the backup as a failure.
    using Progress = std::function<void(qint64 bytes)>;

    // Each piece of the backup as it comes from a server, for another use of it (a restore).
    using Piece = std::function<void(const QByteArray &data)>;
    // Where the embedded engine wrote the whole backup, before it gets its name.
    using Written = std::function<void(const QString &path)>;

    // The database of the settings, through their server and client library, which is loaded
    // here (throws Error when it does not load). Without a file, the backup goes to a Piece only.
    Backup(const db::ConnectionSettings &settings, QString file);
    ~Backup();
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;

    // Makes the backup and returns once its file is whole, at its name and on disk. Throws Error
    // with the service's text and codes when the backup fails (a database that cannot be read,
    // a server that cannot send a backup), with this program's for the file (one there already,
    // a folder that is missing or cannot be written, a full disk, a folder removed meanwhile).
    // After a failure nothing of this backup is left. `piece` is for a backup through a server,
    // `written` for one the embedded engine makes; an error from either fails the backup.
    BackupResult run(const Progress &progress = {}, const Piece &piece = {}, const Written &written = {});

    // Leaves the old versions of rows where they are instead of collecting them as the backup
    // reads past them: for a database about to be replaced, where that work would be lost.
    void leaveGarbage();

    // From any thread, at any time: gives the backup up, and run() then throws instead of
    // returning, at the service's next answer; nothing of it is left. The service itself cannot
    // be stopped (Firebird has no such action): a server goes on until it has sent the backup.
    // Does nothing once run() has returned a backup.
    void abandon() noexcept;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Throws Error, in words a user can act on, when the service cannot send a file to this program
// or take one from it: Firebird before 2.5.2.
void refuseUnlessItCanSendFiles(db::ServiceManager &service);

}  // namespace kirve::backup
