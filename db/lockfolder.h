#pragma once

// POSIX systems only: the embedded engine's lock folder.

#include <QString>

namespace kirve::db {

// The embedded engine keeps its lock files in one folder, /tmp/firebird unless FIREBIRD_LOCK
// names another. Whoever uses the engine first on a machine makes that folder for themselves
// alone (mode 0770), and every other user's embedded attach then fails. So unless FIREBIRD_LOCK
// is set, it is pointed at a folder of this user's own, from ownLockFolder(). The engine reads it
// once, when its configuration is first read: this runs before a client library is loaded.
// True when it set FIREBIRD_LOCK.
bool useOwnLockFolder();

// A lock folder that only this user can enter, made when missing: `runtimeFolder`/firebird when
// `runtimeFolder` (as $XDG_RUNTIME_DIR) is such a folder itself, else `tempFolder`/firebird-<uid>;
// when that path holds anything else (a link, another user's folder, a folder open to others),
// a new folder under `tempFolder`. Empty when none can be made.
QString ownLockFolder(const QString &runtimeFolder, const QString &tempFolder);

// Whether an embedded engine in `serverMode` (as its firebird.conf says; empty when it says
// nothing), of Firebird `majorVersion`, keeps a database file to the one process that opens it:
// only Firebird 3 and later in Super mode (the default) do. Otherwise processes share the file
// and agree through the lock folder.
bool keepsFilesToItsProcess(int majorVersion, const QString &serverMode);

// Why a folder of our own must not be used by such an engine, or empty: where processes share a
// file, all of them must use the same lock folder.
QString ownLockFolderProblem(int majorVersion, const QString &serverMode);

}  // namespace kirve::db
