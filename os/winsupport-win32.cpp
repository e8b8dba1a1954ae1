#include "os/winsupport.h"

#include <QDir>
#include <QRandomGenerator>

#include <sddl.h>

#include <memory>
#include <vector>

namespace kirve::os::win32 {

QString errorText(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    if (length == 0)
        return QStringLiteral("error %1").arg(code);
    // The system ends its sentences with a line end.
    const QString words = QString::fromWCharArray(text, length).trimmed();
    LocalFree(text);
    return words;
}

std::wstring nativePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    // Past MAX_PATH the calls take a path only with the \\?\ prefix, which also turns off their
    // own clean-up of it ("..", "/"), so the path is cleaned here, as Qt does for its files.
    if (native.size() < MAX_PATH - 12 || native.startsWith(QLatin1String("\\\\?\\"))
        || native.startsWith(QLatin1String("\\\\.\\")) || !QDir::isAbsolutePath(path))
        return native.toStdWString();
    const QString clean = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (clean.startsWith(QLatin1String("\\\\")))
        return (QLatin1String("\\\\?\\UNC\\") + clean.mid(2)).toStdWString();
    return (QLatin1String("\\\\?\\") + clean).toStdWString();
}

QString uniqueName()
{
    return QStringLiteral(".kirve-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

namespace {

// This process's user, as a string SID ("S-1-5-21-..."), or empty.
std::wstring userSid(QString &error)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error = errorText(GetLastError());
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    std::wstring sid;
    wchar_t *text = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    } else {
        error = errorText(GetLastError());
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity(Kind kind)
{
    const std::wstring user = userSid(m_error);
    if (user.empty())
        return;
    // P: protected, nothing inherited from above; FA: full access; OICI: handed down to the
    // files and folders made inside.
    const std::wstring inheritance = kind == Kind::Folder ? L"OICI" : L"";
    const std::wstring sddl = L"O:" + user + L"D:P(A;" + inheritance + L";FA;;;" + user + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor, nullptr)) {
        m_error = errorText(GetLastError());
        m_descriptor = nullptr;
        return;
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity()
{
    if (m_descriptor)
        LocalFree(m_descriptor);
}

bool OwnerOnlySecurity::applyTo(const QString &path) const
{
    // By name rather than through a handle (SetSecurityInfo), which wine takes without applying.
    return SetFileSecurityW(nativePath(path).c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            m_descriptor);
}

std::optional<FileIdentity> identityOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information))
        return std::nullopt;
    return FileIdentity{qint64(information.dwVolumeSerialNumber),
                        qint64((quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow)};
}

HANDLE openAtName(const QString &path, DWORD access)
{
    // Backup semantics open a folder too; the reparse point flag opens a link, not its target.
    return CreateFileW(nativePath(path).c_str(), access | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::optional<FileIdentity> identityAtName(const QString &path)
{
    const HANDLE file = openAtName(path, 0);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = identityOf(file);
    CloseHandle(file);
    return identity;
}

bool setDeleteOnClose(HANDLE file, bool deleteIt)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace kirve::os::win32
