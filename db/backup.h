#pragma once

// A full backup of a database through the Firebird service manager, in the format gbak reads
// (`gbak -c FILE NEW.FDB` restores it). The engine that serves the database writes it: the
// embedded engine in this process when there is no server, else the server, to FILE as the
// server sees it.

#include "db/connectionsettings.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kirve::db {

struct BackupResult {
    QString file;                // as given: a path where the server sees it
    std::optional<qint64> size;  // in bytes; empty when neither the service nor this machine can tell
};

class Backup {
public:
    // One line of the service's progress, as gbak words it without its "gbak:" prefix: a line
    // for every object it writes ("writing data for table CDTK") and for every
    // progressInterval records of a table ("20000 records written"). Called on the thread
    // running run(); an exception from it ends the backup as a failure.
    using Progress = std::function<void(const QString &line)>;
    static constexpr int progressInterval = 20000;

    // The database of the settings, through their server and client library, which is loaded
    // here (throws Error when it does not load).
    Backup(const ConnectionSettings &settings, QString file);
    ~Backup();
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;

    // Makes the backup and returns once the service has finished it. The service asks for
    // progress output, which costs time, only when `progress` is given.
    //
    // An existing file is never replaced: it is refused before anything is written, checked on
    // this machine when the file is here, and through a server by asking it to open the file.
    // Throws Error: with the service's text and codes when the backup fails (a folder that is
    // missing or cannot be written, a full disk, a database that cannot be read), with its own
    // text for an existing file. After a failure no file of this backup is left on this machine.
    BackupResult run(const Progress &progress = {});

    // From any thread, at any time: gives the backup up. When it is being written on this
    // machine, its file is removed at once, so that the process may end without leaving a half
    // backup behind; run() then throws instead of returning. A running service cannot be
    // stopped (Firebird 3 has no such action): in this process it runs on until run() returns
    // or the process ends, and a server finishes it whether anyone waits or not. Does nothing
    // once run() has returned a backup.
    void abandon() noexcept;

    // Whether the file is on this machine: no server, or a server on this machine (see
    // isThisMachine) and an absolute path, as a relative one is taken from the server's folder.
    bool fileIsLocal() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve::db
