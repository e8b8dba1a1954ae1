#include "os/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kirve::os {
namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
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

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::createBeside(const QString &path, QString &error)
{
    if (path.contains(QChar(u'\0'))) {
        error = QStringLiteral("the name holds a NUL character");
        return nullptr;
    }
    const QFileInfo target(path);
    const int parent = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        error = QStringLiteral("Cannot open the folder of %1: %2").arg(QDir::toNativeSeparators(path), systemError());
        return nullptr;
    }
    struct stat existing {};
    if (::fstatat(parent, QFile::encodeName(target.fileName()).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(parent);
        error = QStringLiteral("%1 exists already").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    // mkdtemp makes a new folder, mode 0700, or fails: nobody can have prepared it.
    QByteArray pattern = QFile::encodeName(QDir(target.absolutePath()).filePath(QStringLiteral(".kirve-XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        error = QStringLiteral("Cannot make a folder beside %1: %2").arg(QDir::toNativeSeparators(path), systemError());
        ::close(parent);
        return nullptr;
    }
    return std::unique_ptr<PrivateFolder>(new PrivateFolder(QFile::decodeName(pattern), parent));
}

void PrivateFolder::closeParent() noexcept
{
    ::close(m_parent);
}

bool PrivateFolder::moveOut(const QString &name, const QString &target, QString &error)
{
    const QByteArray from = QFile::encodeName(filePath(name));
    const QByteArray to = QFile::encodeName(QFileInfo(target).fileName());
    const auto failure = [&](const QString &why) {
        error = QStringLiteral("Cannot give %1 its name: %2").arg(QDir::toNativeSeparators(target), why);
        return false;
    };
    struct stat file {};
    if (::chmod(from.constData(), 0600) != 0 || !flush(from, O_RDONLY) || ::lstat(from.constData(), &file) != 0)
        return failure(systemError());
    // Linking never replaces what is at the name, nor follows a link there.
    if (::linkat(AT_FDCWD, from.constData(), m_parent, to.constData(), 0) != 0)
        return failure(errno == EEXIST ? QStringLiteral("something else is there now") : systemError());
    m_movedTo = QString::fromUtf8(to);
    m_movedDevice = qint64(file.st_dev);
    m_movedInode = qint64(file.st_ino);
    ::unlink(from.constData());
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
    if (::fstatat(m_parent, name.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0 && qint64(atName.st_dev) == m_movedDevice
        && qint64(atName.st_ino) == m_movedInode)
        ::unlinkat(m_parent, name.constData(), 0);
}

}  // namespace kirve::os
