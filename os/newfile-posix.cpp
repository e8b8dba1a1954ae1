#include "os/newfile.h"

#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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

QByteArray nameIn(const QString &path)
{
    return QFile::encodeName(QFileInfo(path).fileName());
}

// Whether the descriptor and the name in the folder are the same file.
bool isAtName(int folder, const QByteArray &name, int file)
{
    struct stat atName {};
    struct stat opened {};
    return ::fstatat(folder, name.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(file, &opened) == 0
           && atName.st_dev == opened.st_dev && atName.st_ino == opened.st_ino;
}

}  // namespace

std::unique_ptr<NewFile> NewFile::create(const QString &path, QString &error)
{
    const QString shown = QDir::toNativeSeparators(path);
    // The system reads a name up to its first NUL: it would be another, shorter name.
    if (path.contains(QChar(u'\0'))) {
        error = KirvePurge::tr("the file's name holds a NUL character");
        return nullptr;
    }
    const QByteArray name = nameIn(path);
    if (name.isEmpty() || name == "." || name == "..") {
        error = KirvePurge::tr("%1 names no file").arg(shown);
        return nullptr;
    }
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error = KirvePurge::tr("Cannot open the folder of %1: %2").arg(shown, systemError());
        return nullptr;
    }
    struct stat existing {};
    if (::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(folder);
        error = KirvePurge::tr("%1 exists already").arg(shown);
        return nullptr;
    }
    // Without a name until it is whole. A file system that cannot hold such a file gets one made
    // at its name, exclusively: never an existing file, never through a link.
    bool named = false;
    int file = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named = true;
        file = ::openat(folder, name.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    }
    if (file < 0) {
        error = KirvePurge::tr("Cannot make %1: %2")
                    .arg(shown, errno == EEXIST ? KirvePurge::tr("it exists already") : systemError());
        ::close(folder);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(path, folder, file, named));
}

NewFile::~NewFile()
{
    if (!m_published)
        discard();
    ::close(m_file);
    ::close(m_folder);
}

void NewFile::discard() noexcept
{
    m_discarded = true;
    // Only the file this made goes: whatever may have been put at the name since stays.
    if (m_named && isAtName(m_folder, nameIn(m_path), m_file))
        ::unlinkat(m_folder, nameIn(m_path).constData(), 0);
}

bool NewFile::write(const char *data, qint64 size, QString &error)
{
    while (size > 0) {
        const ssize_t written = ::write(m_file, data, static_cast<std::size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = KirvePurge::tr("Cannot write %1: %2")
                        .arg(QDir::toNativeSeparators(m_path), written < 0 ? systemError() : KirvePurge::tr("no room"));
            return false;
        }
        data += written;
        size -= written;
        m_size += written;
    }
    return true;
}

bool NewFile::publish(QString &error)
{
    const QString shown = QDir::toNativeSeparators(m_path);
    if (m_discarded) {
        error = KirvePurge::tr("%1 was given up").arg(shown);
        return false;
    }
    const QByteArray name = nameIn(m_path);
    struct stat written {};
    if (::fsync(m_file) != 0 || ::fstat(m_file, &written) != 0) {
        error = KirvePurge::tr("Cannot put %1 on disk: %2").arg(shown, systemError());
        return false;
    }
    if (written.st_size != m_size) {
        error = KirvePurge::tr("%1 holds %2 bytes, not the %3 written").arg(shown).arg(written.st_size).arg(m_size);
        return false;
    }
    if (!m_named) {
        // Linking never replaces what is at the name, nor follows a link there.
        const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(m_file);
        if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW) != 0
            && ::linkat(m_file, "", m_folder, name.constData(), AT_EMPTY_PATH) != 0) {
            error = KirvePurge::tr("Cannot give %1 its name: %2")
                        .arg(shown, errno == EEXIST ? KirvePurge::tr("something else is there now") : systemError());
            return false;
        }
        m_named = true;
    } else if (!isAtName(m_folder, name, m_file)) {
        error = KirvePurge::tr("%1 is no longer the file this program wrote").arg(shown);
        return false;
    }
    // The name itself reaches the disk with its folder; a folder removed meanwhile has no name
    // for it.
    if (::fsync(m_folder) != 0 || !isAtName(m_folder, name, m_file)) {
        error = KirvePurge::tr("Cannot put %1 on disk: %2").arg(shown, KirvePurge::tr("its folder is gone or failed"));
        return false;
    }
    m_published = true;
    return true;
}

}  // namespace kirve::os
