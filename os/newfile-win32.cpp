#include "os/newfile.h"

#include "os/winsupport.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace kirve::os {
namespace {

bool isAtName(const QString &path, HANDLE file)
{
    const std::optional<win32::FileIdentity> atName = win32::identityAtName(path);
    return atName && atName == win32::identityOf(file);
}

// Gives the open file the name `path`, unless anything is there.
bool rename(HANDLE file, const QString &path)
{
    const std::wstring name = win32::nativePath(path);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    info->FileName[name.size()] = L'\0';
    return SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(buffer.size()));
}

}  // namespace

// Windows has no file without a name: the content is written under a hidden name of its own in
// the same folder, opened by this handle alone and marked to go when the handle closes, which
// the system does however the program ends. publish() keeps it and renames the open file.
std::unique_ptr<NewFile> NewFile::create(const QString &path, QString &error)
{
    const QString shown = QDir::toNativeSeparators(path);
    // The system reads a name up to its first NUL: it would be another, shorter name.
    if (path.contains(QChar(u'\0'))) {
        error = KirvePurge::tr("the file's name holds a NUL character");
        return nullptr;
    }
    const QFileInfo target(path);
    const QString name = target.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        error = KirvePurge::tr("%1 names no file").arg(shown);
        return nullptr;
    }
    // Held without leave to delete it: nobody renames or removes the folder meanwhile, so the
    // file's name is made where its path says.
    const HANDLE folder =
        CreateFileW(win32::nativePath(target.absolutePath()).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        error = KirvePurge::tr("Cannot open the folder of %1: %2").arg(shown, win32::lastErrorText());
        return nullptr;
    }
    // Anything at the name, a link or junction included, whatever it points to.
    if (GetFileAttributesW(win32::nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        CloseHandle(folder);
        error = KirvePurge::tr("%1 exists already").arg(shown);
        return nullptr;
    }
    win32::OwnerOnlySecurity security(win32::OwnerOnlySecurity::Kind::File);
    if (!security.isValid()) {
        CloseHandle(folder);
        error = KirvePurge::tr("Cannot make %1: %2").arg(shown, security.error());
        return nullptr;
    }
    // CREATE_NEW makes a file or fails, never opening one that someone prepared; no sharing, so
    // no one else opens it while it is written.
    HANDLE file = INVALID_HANDLE_VALUE;
    QString hidden;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        hidden = QDir(target.absolutePath()).filePath(win32::uniqueName());
        file = CreateFileW(win32::nativePath(hidden).c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0,
                           security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = KirvePurge::tr("Cannot make %1: %2").arg(shown, win32::lastErrorText());
        CloseHandle(folder);
        return nullptr;
    }
    if (!win32::setDeleteOnClose(file, true)) {
        error = KirvePurge::tr("Cannot make %1: %2").arg(shown, win32::lastErrorText());
        CloseHandle(file);
        DeleteFileW(win32::nativePath(hidden).c_str());
        CloseHandle(folder);
        return nullptr;
    }
    return std::unique_ptr<NewFile>(new NewFile(path, qintptr(folder), qintptr(file), false));
}

NewFile::~NewFile()
{
    if (!m_published)
        discard();
    CloseHandle(win32::handleOf(m_file));  // an unpublished file goes here
    CloseHandle(win32::handleOf(m_folder));
}

void NewFile::discard() noexcept
{
    m_discarded = true;
    // Under its hidden name it is marked already; at its name it goes with the handle, when
    // this goes or the program ends, whichever is first.
    win32::setDeleteOnClose(win32::handleOf(m_file), true);
}

bool NewFile::write(const char *data, qint64 size, QString &error)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qint64>(size, 1 << 30));
        if (!WriteFile(win32::handleOf(m_file), data, chunk, &written, nullptr) || written == 0) {
            error = KirvePurge::tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_path), win32::lastErrorText());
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
    const HANDLE file = win32::handleOf(m_file);
    LARGE_INTEGER written{};
    if (!FlushFileBuffers(file) || !GetFileSizeEx(file, &written)) {
        error = KirvePurge::tr("Cannot put %1 on disk: %2").arg(shown, win32::lastErrorText());
        return false;
    }
    if (written.QuadPart != m_size) {
        error = KirvePurge::tr("%1 holds %2 bytes, not the %3 written").arg(shown).arg(written.QuadPart).arg(m_size);
        return false;
    }
    // Seen once it has its name; zero times are left as they are.
    FILE_BASIC_INFO shownAttributes{};
    shownAttributes.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Kept from here on, so that the name given is the file's; it goes again if that fails. A
    // file with its deletion pending takes no new name.
    if (!SetFileInformationByHandle(file, FileBasicInfo, &shownAttributes, sizeof shownAttributes)
        || !win32::setDeleteOnClose(file, false)) {
        error = KirvePurge::tr("Cannot give %1 its name: %2").arg(shown, win32::lastErrorText());
        return false;
    }
    if (!rename(file, m_path)) {
        const DWORD failure = GetLastError();
        win32::setDeleteOnClose(file, true);
        error = KirvePurge::tr("Cannot give %1 its name: %2")
                    .arg(shown, failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS
                                    ? KirvePurge::tr("something else is there now")
                                    : win32::errorText(failure));
        return false;
    }
    m_named = true;
    // NTFS writes a name to its journal, which a flush of a file on that volume puts on disk.
    if (!FlushFileBuffers(file) || !isAtName(m_path, file)) {
        error = KirvePurge::tr("Cannot put %1 on disk: %2").arg(shown, KirvePurge::tr("its folder is gone or failed"));
        return false;
    }
    m_published = true;
    return true;
}

}  // namespace kirve::os
