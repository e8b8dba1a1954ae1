#include "db/lockfolder.h"

#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kirve::db {
namespace {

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

bool useOwnLockFolder()
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        return false;
    const QString folder = ownLockFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    // Without one the engine uses its default folder, and says so if it cannot.
    if (folder.isEmpty())
        return false;
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    return true;
}

bool keepsFilesToItsProcess(int majorVersion, const QString &serverMode)
{
    // Super goes by two names; firebird.conf may also leave it unsaid.
    return majorVersion >= 3
           && (serverMode.isEmpty() || serverMode.compare(QLatin1String("Super"), Qt::CaseInsensitive) == 0
               || serverMode.compare(QLatin1String("ThreadedDedicated"), Qt::CaseInsensitive) == 0);
}

QString ownLockFolderProblem(int majorVersion, const QString &serverMode)
{
    if (keepsFilesToItsProcess(majorVersion, serverMode))
        return {};
    const QString lockFolder = KirvePurge::tr("set FIREBIRD_LOCK to the folder all its users share (by default "
                                              "/tmp/firebird)");
    if (majorVersion < 3)
        return KirvePurge::tr("The embedded Firebird engine of version %1 here shares database files with other "
                              "processes through its lock folder: %2.")
            .arg(majorVersion)
            .arg(lockFolder);
    return KirvePurge::tr("The embedded Firebird engine runs in %1 mode here, where all its users must share one "
                          "lock folder: %2.")
        .arg(serverMode, lockFolder);
}

}  // namespace kirve::db
