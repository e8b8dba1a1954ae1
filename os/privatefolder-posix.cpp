#include "os/privatefolder.h"

#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kirve::os {
namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder's owner file is locked by the run that made it for as long as it runs: a folder whose
// owner file says it is ours and is locked by nobody is what a run that was killed left.

// Opens the owner file of the folder `name` in `parent`, locked; -1 when it is not there, or not
// the file of a folder of ours, or a live run holds it.
int lockAbandoned(int parent, const char *name)
{
    struct stat folder {};
    // The administrator's folders may have been given to a server's user (shareWithOwnerOf).
    if (::fstatat(parent, name, &folder, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(folder.st_mode)
        || (folder.st_uid != ::geteuid() && ::geteuid() != 0))
        return -1;
    const int opened = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        return -1;
    const int owner = ::openat(opened, privateFolderOwnerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(opened);
    if (owner < 0)
        return -1;
    char text[sizeof privateFolderOwnerText] = {};
    // The text is written once the lock is held: a folder being made has none yet.
    if (::flock(owner, LOCK_EX | LOCK_NB) != 0
        || ::pread(owner, text, sizeof text, 0) != ssize_t(sizeof privateFolderOwnerText - 1)
        || std::memcmp(text, privateFolderOwnerText, sizeof privateFolderOwnerText - 1) != 0) {
        ::close(owner);
        return -1;
    }
    return owner;
}

// The folders of ours in `parent`: each handed to `visit`, an abandoned one held meanwhile and
// removed afterwards, with what is in it, when `visit` says so.
void visitFolders(int parent, const QString &parentPath, const PrivateFolder::Visit &visit)
{
    static const QRegularExpression ours(QStringLiteral("^\\.kirve-[A-Za-z0-9]{6}$"));
    const int listed = ::dup(parent);
    DIR *folder = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    QStringList names;
    while (const dirent *entry = ::readdir(folder)) {
        if (ours.match(QString::fromLatin1(entry->d_name)).hasMatch())
            names << QString::fromLatin1(entry->d_name);
    }
    ::closedir(folder);
    for (const QString &name : names) {
        const QString path = QDir(parentPath).filePath(name);
        const int owner = lockAbandoned(parent, name.toLatin1().constData());
        if (owner < 0) {
            struct stat live {};
            if (::fstatat(parent, name.toLatin1().constData(), &live, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(live.st_mode))
                visit(path, PrivateFolder::Maker::Running);
            continue;
        }
        if (visit(path, PrivateFolder::Maker::Gone))
            QDir(path).removeRecursively();
        ::close(owner);
    }
}

bool flush(const QByteArray &path, int flags)
{
    const int descriptor = ::open(path.constData(), flags | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool flushed = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return flushed;
}

// What linkat says on a file system that has no hard links: FAT and exFAT (EPERM in the
// kernel's drivers and exFAT's FUSE one), others through FUSE (ENOSYS).
bool hasNoHardLinks(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

// Copies the whole of one open file into another; false with errno set when any of it fails.
bool copyContent(int from, int to)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                if (written == 0)
                    errno = ENOSPC;
                return false;
            }
            done += written;
        }
    }
}

// For a file system without hard links (a FAT or exFAT stick): the file made at `to` in the
// folder `parent`, exclusively, never through a link, and the content of `from` copied into it
// and flushed. `made` then says which file it is. On a failure, what it made goes again.
bool copyToNewFile(const QByteArray &from, int parent, const QByteArray &to, struct stat &made, QString &error)
{
    const int source = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) {
        error = systemError();
        return false;
    }
    const int target = ::openat(parent, to.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (target < 0) {
        error = errno == EEXIST ? KirvePurge::tr("something else is there now") : systemError();
        ::close(source);
        return false;
    }
    const bool copied = ::fstat(target, &made) == 0 && copyContent(source, target) && ::fsync(target) == 0;
    if (!copied) {
        error = systemError();
        struct stat atName {};
        if (::fstatat(parent, to.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0 && atName.st_dev == made.st_dev
            && atName.st_ino == made.st_ino)
            ::unlinkat(parent, to.constData(), 0);
    }
    ::close(target);
    ::close(source);
    return copied;
}

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::createBeside(const QString &path, QString &error, AtPath atPath)
{
    if (path.contains(QChar(u'\0'))) {
        error = KirvePurge::tr("the name holds a NUL character");
        return nullptr;
    }
    const QFileInfo target(path);
    const int parent = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        error = KirvePurge::tr("Cannot open the folder of %1: %2").arg(QDir::toNativeSeparators(path), systemError());
        return nullptr;
    }
    struct stat existing {};
    if (atPath == AtPath::MustBeFree
        && ::fstatat(parent, QFile::encodeName(target.fileName()).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(parent);
        error = KirvePurge::tr("%1 exists already").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    visitFolders(parent, target.absolutePath(), [](const QString &folder, Maker maker) {
        return maker == Maker::Gone
               && !QFileInfo::exists(QDir(folder).filePath(QLatin1String(privateFolderRecordFile)));
    });
    // mkdtemp makes a new folder, mode 0700, or fails: nobody can have prepared it.
    QByteArray pattern = QFile::encodeName(QDir(target.absolutePath()).filePath(QStringLiteral(".kirve-XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        error = KirvePurge::tr("Cannot make a folder beside %1: %2").arg(QDir::toNativeSeparators(path), systemError());
        ::close(parent);
        return nullptr;
    }
    const QByteArray ownerPath = pattern + '/' + privateFolderOwnerFile;
    const int owner = ::open(ownerPath.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (owner < 0 || ::flock(owner, LOCK_EX) != 0
        || ::write(owner, privateFolderOwnerText, sizeof privateFolderOwnerText - 1)
               != ssize_t(sizeof privateFolderOwnerText - 1)) {
        error = KirvePurge::tr("Cannot make a folder beside %1: %2").arg(QDir::toNativeSeparators(path), systemError());
        if (owner >= 0)
            ::close(owner);
        QDir(QFile::decodeName(pattern)).removeRecursively();
        ::close(parent);
        return nullptr;
    }
    return std::unique_ptr<PrivateFolder>(new PrivateFolder(QFile::decodeName(pattern), parent, owner));
}

void PrivateFolder::visitBeside(const QString &path, const Visit &visit)
{
    const int parent =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    visitFolders(parent, QFileInfo(path).absolutePath(), visit);
    ::close(parent);
}

bool PrivateFolder::writeFile(const QString &name, const QByteArray &text, QString &error)
{
    const QByteArray path = QFile::encodeName(filePath(name));
    const int file = ::open(path.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    const bool written = file >= 0 && ::write(file, text.constData(), std::size_t(text.size())) == ssize_t(text.size())
                         && ::fsync(file) == 0 && flush(QFile::encodeName(m_path), O_RDONLY | O_DIRECTORY);
    if (!written)
        error = systemError();
    if (file >= 0)
        ::close(file);
    return written;
}

void PrivateFolder::closeHandles() noexcept
{
    ::close(m_parent);
    releaseOwner();
}

void PrivateFolder::releaseOwner() noexcept
{
    if (const qintptr owner = m_owner.exchange(-1); owner >= 0)
        ::close(int(owner));
}

bool PrivateFolder::shareWithOwnerOf(const QString &path, QString &error)
{
    struct stat file {};
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0) {
        error = systemError();
        return false;
    }
    if (file.st_uid == ::geteuid())
        return true;
    if (::lchown(QFile::encodeName(m_path).constData(), file.st_uid, file.st_gid) != 0) {
        error = KirvePurge::tr("Cannot give a folder beside %1 to the owner of %1: %2")
                    .arg(QDir::toNativeSeparators(path), systemError());
        return false;
    }
    return true;
}

bool PrivateFolder::moveOut(const QString &name, const QString &target, QString &error)
{
    const QByteArray from = QFile::encodeName(filePath(name));
    const QByteArray to = QFile::encodeName(QFileInfo(target).fileName());
    const auto failure = [&](const QString &why) {
        error = KirvePurge::tr("Cannot give %1 its name: %2").arg(QDir::toNativeSeparators(target), why);
        return false;
    };
    struct stat file {};
    if (::chmod(from.constData(), 0600) != 0 || !flush(from, O_RDONLY) || ::lstat(from.constData(), &file) != 0)
        return failure(systemError());
    // Linking never replaces what is at the name, nor follows a link there.
    if (::linkat(AT_FDCWD, from.constData(), m_parent, to.constData(), 0) != 0) {
        if (!hasNoHardLinks(errno))
            return failure(errno == EEXIST ? KirvePurge::tr("something else is there now") : systemError());
        QString why;
        if (!copyToNewFile(from, m_parent, to, file, why))
            return failure(why);
    }
    m_movedTo = QString::fromUtf8(to);
    m_movedDevice = qint64(file.st_dev);
    m_movedInode = qint64(file.st_ino);
    ::unlink(from.constData());
    releaseOwner();
    ::unlink(QFile::encodeName(filePath(QLatin1String(privateFolderOwnerFile))).constData());
    ::rmdir(QFile::encodeName(m_path).constData());
    if (::fsync(m_parent) != 0)
        return failure(systemError());
    return true;
}

void PrivateFolder::removeAll() noexcept
{
    QDir(m_path).removeRecursively();
    if (m_movedTo.isEmpty())
        return;
    struct stat atName {};
    const QByteArray name = QFile::encodeName(m_movedTo);
    if (::fstatat(m_parent, name.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0
        && qint64(atName.st_dev) == m_movedDevice && qint64(atName.st_ino) == m_movedInode)
        ::unlinkat(m_parent, name.constData(), 0);
}

}  // namespace kirve::os
