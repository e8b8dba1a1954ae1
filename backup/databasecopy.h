#pragma once

// A copy of a database, made by the Firebird that serves it: a backup through its service
// manager, sent to this program and fed straight back to a restore into a new database (no file
// in between). The copy is made where the Firebird makes databases: embedded, on this machine;
// through a server, on the server. Never in place of an existing file, nor through a link.

#include "backup/backup.h"
#include "db/connectionsettings.h"

#include <QString>

#include <functional>
#include <memory>

namespace kirve::backup {

class DatabaseCopy {
public:
    // What the copy is for: a new database, given its name by keep(); or the replacement of the
    // file at that name, made on this machine (embedded, or through a server of this machine) in
    // a private folder beside it, at workingFile(), for the caller to put in its place.
    enum class Purpose { NewDatabase, Replacement };

    // The database of `source` is copied into `file`: on this machine a relative name is in the
    // current folder; through a server it is the path the server opens, which must be absolute,
    // unless the server is this machine. Throws Error for a name refused.
    DatabaseCopy(const db::ConnectionSettings &source, const QString &file, Purpose purpose = Purpose::NewDatabase);
    ~DatabaseCopy();  // not kept: nothing of it is left
    DatabaseCopy(const DatabaseCopy &) = delete;
    DatabaseCopy &operator=(const DatabaseCopy &) = delete;

    // Makes the copy, which is complete when this returns, but not yet at its name on this
    // machine (see keep()). With a backup file, the backup that makes the copy is also written
    // there (see Backup), and its result returned. Throws Error when anything fails: nothing of
    // the copy is left then.
    // `backupEnded`, when given, is called once the backup has been read whole, while the restore
    // may still be at work.
    BackupResult make(const QString &backupFile = {}, const Backup::Progress &progress = {},
                      const std::function<void()> &backupEnded = {});

    // The source is dropped once copied: its backup leaves its old row versions where they are
    // rather than collect them (writes into a file about to go). Before make().
    void leaveGarbageInSource();

    // Embedded only, before make(): the copy is made as `user`, who owns it then, as a restore
    // makes its user the new database's owner. The engine in this process asks no password.
    void restoreAs(const QString &user);

    // Where the copy is while it is being made, for attaching to it: the settings' own server,
    // user and client library.
    db::ConnectionSettings settings() const;

    // Gives the copy its name, readable by its owner only where this machine makes it: from then
    // on it is the caller's, unless removed. Throws Error when the name has been taken meanwhile.
    void keep();
    // Takes the copy away, kept or not: only the one this made. True once nothing of it is at
    // its name; false when it could not be taken away (a server gone, a file it cannot open).
    // Never throws.
    bool remove() noexcept;
    // Whether the copy is at its name, whole or not: on this machine once kept; through a server
    // from the moment the restore has made the database there, until it is removed.
    bool isAtItsName() const noexcept;

    // From any thread: gives the copy up; make() then throws, and on this machine the copy goes
    // at once, kept or not. Through a server a kept copy stays, for remove().
    void abandon() noexcept;

    // From any thread, for a program about to end at once: gives up any drop of the copy, and
    // says what of it is at its name then, and stays there once the program has ended (through a
    // server, a restore cut short leaves the database it made). Perhaps: a drop, or the restore,
    // was under way, and may or may not have left it. Waits for the server two seconds at most.
    enum class Left { Nothing, There, Perhaps };
    Left leftAtOnce() noexcept;

    // Where the copy is once kept, as given.
    QString file() const;
    // Where a replacement is made, on this machine: the file the server (or the engine) writes.
    QString workingFile() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve::backup
