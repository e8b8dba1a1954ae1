#include "db/lockfolder.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QFile>

#if !defined(Q_OS_WIN)
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kirve::db {

#if defined(Q_OS_WIN)

void useOwnLockFolder() {}

QString ownLockFolderProblem(Firebird::IMaster *)
{
    return {};
}

#else

namespace {

// Whether useOwnLockFolder set FIREBIRD_LOCK. Both run under ClientLibrary's lock.
bool folderChosenHere = false;

// A folder itself, not a link to one, of this user's, that nobody else may enter or change. In a
// folder anyone can write to, such as /tmp, anything else may have been put there for us.
bool isOwnFolder(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

bool makeOwnFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isOwnFolder(path);
}

}  // namespace

QString ownLockFolder(const QString &runtimeFolder, const QString &tempFolder)
{
    if (!runtimeFolder.isEmpty() && isOwnFolder(runtimeFolder)) {
        const QString folder = QDir(runtimeFolder).filePath(QStringLiteral("firebird"));
        if (makeOwnFolder(folder))
            return folder;
    }
    const QString prefix = QDir(tempFolder).filePath(QStringLiteral("firebird-%1").arg(::geteuid()));
    if (makeOwnFolder(prefix))
        return prefix;
    // mkdtemp makes a new folder, mode 0700, or fails: nobody can have prepared it.
    QByteArray pattern = QFile::encodeName(prefix + QStringLiteral("-XXXXXX"));
    return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
}

void useOwnLockFolder()
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        return;
    const QString folder = ownLockFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    // Without one the engine uses its default folder, and says so if it cannot.
    if (folder.isEmpty())
        return;
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    folderChosenHere = true;
}

QString ownLockFolderProblem(Firebird::IMaster *master)
{
    if (!folderChosenHere)
        return {};
    Firebird::IFirebirdConf *config = master->getConfigManager()->getFirebirdConf();
    const QString mode = QString::fromUtf8(config->asString(config->getKey("ServerMode")));
    config->release();
    // Super goes by two names; firebird.conf may also leave it unsaid.
    if (mode.isEmpty() || mode.compare(QLatin1String("Super"), Qt::CaseInsensitive) == 0
        || mode.compare(QLatin1String("ThreadedDedicated"), Qt::CaseInsensitive) == 0)
        return {};
    return QStringLiteral("The embedded Firebird engine runs in %1 mode here, where all its users must share one "
                          "lock folder: set FIREBIRD_LOCK to that folder (by default /tmp/firebird).")
        .arg(mode);
}

#endif

}  // namespace kirve::db
