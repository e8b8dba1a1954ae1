#pragma once

#include <QString>

namespace Firebird {
class IMaster;
}  // namespace Firebird

namespace kirve::db {

// The embedded engine keeps its lock files in one folder, /tmp/firebird unless FIREBIRD_LOCK
// names another. Whoever uses the engine first on a machine makes that folder for themselves
// alone (mode 0770), and every other user's embedded attach then fails. So unless FIREBIRD_LOCK
// is set, it is pointed at a folder of this user's own, from ownLockFolder(). The engine reads it
// once, when its configuration is first read: call this before a client library is loaded.
// Windows is not tried: there it does nothing.
void useOwnLockFolder();

// Why the loaded library `master` must not be used, or empty: when useOwnLockFolder chose the
// folder and the engine does not run in Super mode (the default). Only in that mode does the
// engine lock a database file for the one process that opens it; in the others, processes share
// the file and agree through the lock folder, so all of them must use the same one.
QString ownLockFolderProblem(Firebird::IMaster *master);

#if !defined(Q_OS_WIN)
// A lock folder that only this user can enter, made when missing: `runtimeFolder`/firebird when
// `runtimeFolder` (as $XDG_RUNTIME_DIR) is such a folder itself, else `tempFolder`/firebird-<uid>;
// when that path holds anything else (a link, another user's folder, a folder open to others),
// a new folder under `tempFolder`. Empty when none can be made.
QString ownLockFolder(const QString &runtimeFolder, const QString &tempFolder);
#endif

}  // namespace kirve::db
