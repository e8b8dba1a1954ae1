#include "os/privatefolder.h"

#include "os/winsupport.h"

#include <QDir>
#include <QFileInfo>

namespace kirve::os {

std::unique_ptr<PrivateFolder> PrivateFolder::createBeside(const QString &path, QString &error)
{
    if (path.contains(QChar(u'\0'))) {
        error = QStringLiteral("the name holds a NUL character");
        return nullptr;
    }
    const QFileInfo target(path);
    // Held without leave to delete it: nobody renames or removes the folder meanwhile, so what
    // moveOut() names lands where the path says.
    const HANDLE parent = CreateFileW(win32::nativePath(target.absolutePath()).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE) {
        error = QStringLiteral("Cannot open the folder of %1: %2").arg(QDir::toNativeSeparators(path), win32::lastErrorText());
        return nullptr;
    }
    if (GetFileAttributesW(win32::nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        CloseHandle(parent);
        error = QStringLiteral("%1 exists already").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    win32::OwnerOnlySecurity security(win32::OwnerOnlySecurity::Kind::Folder);
    if (!security.isValid()) {
        CloseHandle(parent);
        error = QStringLiteral("Cannot make a folder beside %1: %2").arg(QDir::toNativeSeparators(path), security.error());
        return nullptr;
    }
    // A new folder or a failure, never one that someone prepared; owner-only from the start,
    // and so is all that is made in it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString folder = QDir(target.absolutePath()).filePath(win32::uniqueName());
        if (CreateDirectoryW(win32::nativePath(folder).c_str(), security.attributes()))
            return std::unique_ptr<PrivateFolder>(new PrivateFolder(folder, qintptr(parent), 0));
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    error = QStringLiteral("Cannot make a folder beside %1: %2").arg(QDir::toNativeSeparators(path), win32::lastErrorText());
    CloseHandle(parent);
    return nullptr;
}

void PrivateFolder::closeHandles() noexcept
{
    CloseHandle(win32::handleOf(m_parent));  // no owner mark here (see the header)
}

void PrivateFolder::releaseOwner() noexcept
{
    // No owner mark here (see the header).
}

bool PrivateFolder::moveOut(const QString &name, const QString &target, QString &error)
{
    const QString from = filePath(name);
    const QString to = QDir(QFileInfo(m_path).absolutePath()).filePath(QFileInfo(target).fileName());
    const auto failure = [&](const QString &why) {
        error = QStringLiteral("Cannot give %1 its name: %2").arg(QDir::toNativeSeparators(target), why);
        return false;
    };
    // Owner-only as it was made in this folder, and now explicitly, since it keeps that when
    // it moves. Nobody but this user can have put a link in the folder.
    const win32::OwnerOnlySecurity security(win32::OwnerOnlySecurity::Kind::File);
    if (!security.isValid() || !security.applyTo(from))
        return failure(security.isValid() ? win32::lastErrorText() : security.error());
    // The file itself, never a link in its place; nobody else may have it open.
    const HANDLE file = CreateFileW(win32::nativePath(from).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    const DWORD flushFailure = GetLastError();
    const std::optional<win32::FileIdentity> identity =
        file != INVALID_HANDLE_VALUE ? win32::identityOf(file) : std::nullopt;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!flushed || !identity)
        return failure(win32::errorText(flushFailure));
    // Without MOVEFILE_REPLACE_EXISTING it never replaces what is at the name, a link included;
    // write-through returns once the move is on disk.
    if (!MoveFileExW(win32::nativePath(from).c_str(), win32::nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        return failure(code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? QStringLiteral("something else is there now")
                                                                                 : win32::errorText(code));
    }
    m_movedTo = QFileInfo(to).fileName();
    m_movedDevice = identity->volume;
    m_movedInode = identity->index;
    RemoveDirectoryW(win32::nativePath(m_path).c_str());
    return true;
}

void PrivateFolder::removeAll() noexcept
{
    QDir(m_path).removeRecursively();
    if (m_movedTo.isEmpty())
        return;
    // Opened at the name itself and deleted through that handle: only while it is still the file
    // moved there.
    const QString moved = QDir(QFileInfo(m_path).absolutePath()).filePath(m_movedTo);
    const HANDLE file = win32::openAtName(moved, DELETE);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (win32::identityOf(file) == win32::FileIdentity{m_movedDevice, m_movedInode})
        win32::setDeleteOnClose(file, true);
    CloseHandle(file);
}

}  // namespace kirve::os
