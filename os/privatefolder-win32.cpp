#include "os/privatefolder.h"

#include "os/winsupport.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

namespace kirve::os {
namespace {

// A folder's owner file is open, shared with nobody, for as long as the run that made it runs: a
// folder whose owner file says it is ours and opens is what a run that was killed left, as
// Windows closes a killed program's handles.

QString ownerFileOf(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(privateFolderOwnerFile));
}

// Whether `folder` is one of ours that no live run holds.
bool isAbandoned(const QString &folder)
{
    const HANDLE owner = CreateFileW(win32::nativePath(ownerFileOf(folder)).c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (owner == INVALID_HANDLE_VALUE)
        return false;
    char text[sizeof privateFolderOwnerText] = {};
    DWORD read = 0;
    const bool marked = ReadFile(owner, text, sizeof text, &read, nullptr) && read == sizeof privateFolderOwnerText - 1
                        && std::memcmp(text, privateFolderOwnerText, sizeof privateFolderOwnerText - 1) == 0;
    CloseHandle(owner);
    return marked;
}

// The folders of ours in `parentPath`, each handed to `visit`; an abandoned one is removed
// afterwards, with what is in it, when `visit` says so.
void visitFolders(const QString &parentPath, const PrivateFolder::Visit &visit)
{
    static const QRegularExpression ours(QStringLiteral("^\\.kirve-[0-9a-f]{16}$"));
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileW(win32::nativePath(QDir(parentPath).filePath(QStringLiteral(".kirve-*"))).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    QStringList folders;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && ours.match(name).hasMatch())
            folders << QDir(parentPath).filePath(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const QString &folder : folders) {
        const bool abandoned = isAbandoned(folder);
        if (visit(folder, abandoned ? PrivateFolder::Maker::Gone : PrivateFolder::Maker::Running) && abandoned)
            QDir(folder).removeRecursively();
    }
}

HANDLE holdOwnerFile(const QString &folder)
{
    const HANDLE owner = CreateFileW(win32::nativePath(ownerFileOf(folder)).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (owner != INVALID_HANDLE_VALUE
        && (!WriteFile(owner, privateFolderOwnerText, sizeof privateFolderOwnerText - 1, &written, nullptr)
            || written != sizeof privateFolderOwnerText - 1)) {
        CloseHandle(owner);
        return INVALID_HANDLE_VALUE;
    }
    return owner;
}

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::createBeside(const QString &path, QString &error, AtPath atPath)
{
    if (path.contains(QChar(u'\0'))) {
        error = KirvePurge::tr("the name holds a NUL character");
        return nullptr;
    }
    const QFileInfo target(path);
    // Held without leave to delete it: nobody renames or removes the folder meanwhile, so what
    // moveOut() names lands where the path says.
    const HANDLE parent =
        CreateFileW(win32::nativePath(target.absolutePath()).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE) {
        error = KirvePurge::tr("Cannot open the folder of %1: %2")
                    .arg(QDir::toNativeSeparators(path), win32::lastErrorText());
        return nullptr;
    }
    if (atPath == AtPath::MustBeFree
        && GetFileAttributesW(win32::nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        CloseHandle(parent);
        error = KirvePurge::tr("%1 exists already").arg(QDir::toNativeSeparators(path));
        return nullptr;
    }
    visitFolders(target.absolutePath(), [](const QString &folder, Maker maker) {
        return maker == Maker::Gone
               && !QFileInfo::exists(QDir(folder).filePath(QLatin1String(privateFolderRecordFile)));
    });
    win32::OwnerOnlySecurity security(win32::OwnerOnlySecurity::Kind::Folder);
    if (!security.isValid()) {
        CloseHandle(parent);
        error =
            KirvePurge::tr("Cannot make a folder beside %1: %2").arg(QDir::toNativeSeparators(path), security.error());
        return nullptr;
    }
    // A new folder or a failure, never one that someone prepared; owner-only from the start,
    // and so is all that is made in it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString folder = QDir(target.absolutePath()).filePath(win32::uniqueName());
        if (CreateDirectoryW(win32::nativePath(folder).c_str(), security.attributes())) {
            const HANDLE owner = holdOwnerFile(folder);
            if (owner != INVALID_HANDLE_VALUE)
                return std::unique_ptr<PrivateFolder>(new PrivateFolder(folder, qintptr(parent), qintptr(owner)));
            const DWORD failure = GetLastError();
            QDir(folder).removeRecursively();
            SetLastError(failure);
            break;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    error = KirvePurge::tr("Cannot make a folder beside %1: %2")
                .arg(QDir::toNativeSeparators(path), win32::lastErrorText());
    CloseHandle(parent);
    return nullptr;
}

void PrivateFolder::visitBeside(const QString &path, const Visit &visit)
{
    visitFolders(QFileInfo(path).absolutePath(), visit);
}

void PrivateFolder::closeHandles() noexcept
{
    CloseHandle(win32::handleOf(m_parent));
    releaseOwner();
}

void PrivateFolder::releaseOwner() noexcept
{
    if (const HANDLE owner = win32::handleOf(m_owner.exchange(qintptr(INVALID_HANDLE_VALUE)));
        owner != INVALID_HANDLE_VALUE)
        CloseHandle(owner);
}

bool PrivateFolder::writeFile(const QString &name, const QByteArray &text, QString &error)
{
    const HANDLE file = CreateFileW(win32::nativePath(filePath(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    DWORD written = 0;
    const bool done = file != INVALID_HANDLE_VALUE
                      && WriteFile(file, text.constData(), DWORD(text.size()), &written, nullptr)
                      && written == DWORD(text.size()) && FlushFileBuffers(file);
    if (!done)
        error = win32::lastErrorText();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return done;
}

// A server on Windows runs as a service account that its administrator grants the folders of its
// databases; nothing to give here.
bool PrivateFolder::shareWithOwnerOf(const QString &, QString &)
{
    return true;
}

bool PrivateFolder::moveOut(const QString &name, const QString &target, QString &error)
{
    const QString from = filePath(name);
    const QString to = QDir(QFileInfo(m_path).absolutePath()).filePath(QFileInfo(target).fileName());
    const auto failure = [&](const QString &why) {
        error = KirvePurge::tr("Cannot give %1 its name: %2").arg(QDir::toNativeSeparators(target), why);
        return false;
    };
    // Owner-only as it was made in this folder, and now explicitly, since it keeps that when
    // it moves. Nobody but this user can have put a link in the folder.
    const win32::OwnerOnlySecurity security(win32::OwnerOnlySecurity::Kind::File);
    if (!security.isValid() || !security.applyTo(from))
        return failure(security.isValid() ? win32::lastErrorText() : security.error());
    // The file itself, never a link in its place; nobody else may have it open.
    const HANDLE file = CreateFileW(win32::nativePath(from).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
        return failure(code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                           ? KirvePurge::tr("something else is there now")
                           : win32::errorText(code));
    }
    m_movedTo = QFileInfo(to).fileName();
    m_movedDevice = identity->volume;
    m_movedInode = identity->index;
    releaseOwner();
    DeleteFileW(win32::nativePath(ownerFileOf(m_path)).c_str());
    RemoveDirectoryW(win32::nativePath(m_path).c_str());
    return true;
}

void PrivateFolder::removeAll() noexcept
{
    releaseOwner();  // its open owner file would keep the folder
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
