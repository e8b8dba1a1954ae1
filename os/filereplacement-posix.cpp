#include "os/filereplacement.h"

#include "text/kirvepurgetext.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kirve::os {
namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isOneOfMyGroups(gid_t group)
{
    if (group == ::getegid())
        return true;
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(int(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(count, 0), group) != groups.begin() + std::max(count, 0);
}

bool flushFolder(const QString &path)
{
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool flushed = ::fsync(folder) == 0;
    ::close(folder);
    return flushed;
}

}  // namespace

QString replacementUnavailable()
{
    return {};
}

std::optional<FileStatus> fileStatus(const QString &path, QString &error)
{
    struct stat there {};
    if (::lstat(QFile::encodeName(path).constData(), &there) != 0) {
        if (errno != ENOENT)
            error = systemError();
        return std::nullopt;
    }
    FileStatus status;
    status.regular = S_ISREG(there.st_mode);
    status.symbolicLink = S_ISLNK(there.st_mode);
    status.links = qint64(there.st_nlink);
    status.device = qint64(there.st_dev);
    status.inode = qint64(there.st_ino);
    status.owner = qint64(there.st_uid);
    status.group = qint64(there.st_gid);
    status.mode = unsigned(there.st_mode & 07777);
    status.size = qint64(there.st_size);
    return status;
}

bool canGiveOwnership(const FileStatus &model)
{
    return ::geteuid() == 0 || (qint64(::geteuid()) == model.owner && isOneOfMyGroups(gid_t(model.group)));
}

bool giveOwnership(const QString &path, const FileStatus &model, QString &error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::lchown(name.constData(), uid_t(model.owner), gid_t(model.group)) != 0
        || ::chmod(name.constData(), mode_t(model.mode)) != 0) {
        error = systemError();
        return false;
    }
    return true;
}

bool replaceKeepingOld(const QString &replacement, const QString &path, const QString &keptName, QString &error)
{
    const QByteArray from = QFile::encodeName(replacement);
    const QByteArray to = QFile::encodeName(path);
    const QByteArray kept = QFile::encodeName(keptName);
    // A link never replaces what is at its name, nor follows a link there.
    if (::linkat(AT_FDCWD, to.constData(), AT_FDCWD, kept.constData(), 0) != 0) {
        error = KirvePurge::tr("Cannot keep the old file as %1: %2")
                    .arg(keptName, errno == EEXIST ? KirvePurge::tr("something is there already") : systemError());
        return false;
    }
    if (!flushFolder(path) || ::rename(from.constData(), to.constData()) != 0) {
        error = KirvePurge::tr("Cannot put the new file at %1: %2").arg(path, systemError());
        ::unlink(kept.constData());  // the old file is still at its name
        return false;
    }
    if (!flushFolder(path)) {
        error = KirvePurge::tr("Cannot put %1 on disk: %2").arg(path, systemError());
        return false;
    }
    return true;
}

bool removeIfSameFile(const QString &path, const FileStatus &status)
{
    QString error;
    const std::optional<FileStatus> there = fileStatus(path, error);
    if (!there)
        return error.isEmpty();
    return there->isSameFile(status) && ::unlink(QFile::encodeName(path).constData()) == 0;
}

}  // namespace kirve::os
