#pragma once

// What a database says of itself beyond its tables: whether it is open to all (its shutdown and
// access mode), who owns it, the files it is kept in, and the settings of its header that a copy
// made by backup and restore must keep.

#include <QMap>
#include <QString>
#include <QStringList>

namespace kirve::db {
class Connection;
}  // namespace kirve::db

namespace kirve::backup {

struct DatabaseState {
    enum class Shutdown { Online, Multi, Single, Full };

    Shutdown shutdown = Shutdown::Online;
    bool readOnly = false;
    QString owner;
    QStringList secondaryFiles;  // where it goes on past its first file (ALTER DATABASE ADD FILE)
    QStringList shadows;         // its shadows' files
    // The header's settings by name ("page size", "forced writes" ...), as the engine reports
    // them: those that this engine reports, and only those a restore can be asked to keep.
    QMap<QString, QString> header;

    // The first setting of the header that differs from `other`'s, in words; empty when none does.
    QString headerDifference(const DatabaseState &other) const;
};

// Reads it on `connection`, in a read-only transaction of its own.
DatabaseState readDatabaseState(db::Connection &connection);

// "single-user maintenance" and the like: what a shutdown mode means, in words.
QString shutdownWords(DatabaseState::Shutdown shutdown);

// What to tell of a database found shut down: it is, in which mode, and how it is brought back.
QString shutDownDatabaseNote(const QString &database, DatabaseState::Shutdown shutdown);

}  // namespace kirve::backup
