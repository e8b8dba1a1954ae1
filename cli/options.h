#pragma once

// The command line of kirve-purge: what to delete, from which database, and how to report it.

#include "purge/purgeblock.h"
#include "purge/purgereport.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kirve::cli {

// A database named on the command line.
struct DatabaseTarget {
    QString server;    // "host" or "host/port"; empty: the embedded engine opens the file
    QString database;  // the file, as the server (or this machine) sees it
    friend bool operator==(const DatabaseTarget &, const DatabaseTarget &) = default;
};

// Splits a Firebird connection string: "host:path" and "host/port:path" go through that server,
// anything without a host is a path for the embedded engine. A single letter before the colon
// is a Windows drive ("C:\ketoan\QEN.FDB"), not a host. nullopt when the host or path is empty.
std::optional<DatabaseTarget> parseConnectionString(const QString &text);

struct PurgeRequest {
    purge::Keeping keeping() const { return {backupFile, archiveFile}; }

    purge::PurgeSelection selection;         // the year and at least one kind, when it purges
    bool purge = true;                       // false: only compact
    std::optional<DatabaseTarget> database;  // none: found as the window finds it
    bool dryRun = false;
    bool json = false;
    bool collect = true;     // after the purge, collect the old versions of the deleted rows
    QString backupFile;      // when not empty: a full backup there before anything is deleted
    QString archiveFile;     // when not empty: the year's archive there before anything is deleted
    bool compact = false;    // after the purge, if any: the database rebuilt into a file of its live data
    bool removeOld = false;  // the old file goes once the rebuilt one is in place, even without a backup
    // When not empty: no purge, but the year this archive holds put back into the database.
    QString restoreArchive;
    bool databaseMoved = false;  // the archive's year goes back into a database at another file

    bool restores() const { return !restoreArchive.isEmpty(); }
};

struct CommandLine {
    enum class Action {
        Purge,       // run `request`: a purge, a compaction, or a year put back
        ShowText,    // print `text` (help or version) and stop
        UsageError,  // `text` is a one-line message naming the option at fault; of
                     // `request`, only json is set
    };
    Action action = Action::UsageError;
    PurgeRequest request;
    QString text;
};

// `arguments` as QCoreApplication::arguments() gives them, program name first. The version
// shown is the application's name and version.
CommandLine parseCommandLine(const QStringList &arguments);

// The command-line keywords of the ticked kinds, in block order.
QStringList kindKeywords(const purge::PurgeSelection &selection);

}  // namespace kirve::cli
