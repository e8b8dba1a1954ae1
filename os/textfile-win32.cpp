#include "os/textfile.h"

#include "os/winsupport.h"

#include <QDir>
#include <QScopeGuard>

namespace kirve::os {

SmallFile readSmallRegularFile(const QString &fileName, qsizetype largest)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const auto failure = [&shown](const char *doing, const QString &why) {
        return SmallFile{{}, QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(doing), shown, why)};
    };
    // Backup semantics open a folder as well, so that it is refused below as what it is. Opening
    // never waits: a named pipe without a free end fails at once, a device opens.
    const HANDLE file = CreateFileW(win32::nativePath(fileName).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failure("open", win32::errorText(GetLastError()));
    const auto closeIt = qScopeGuard([file] { CloseHandle(file); });
    // A pipe would block the reader, a device (NUL, CON, a port) flood or block it.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failure("read", QStringLiteral("it is not a regular file"));

    QByteArray bytes(largest + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + size, DWORD(bytes.size() - size), &read, nullptr))
            return failure("read", win32::errorText(GetLastError()));
        if (read == 0)
            break;
        size += read;
    }
    if (size > largest)
        return failure("read", QStringLiteral("it is larger than %1 bytes").arg(largest));
    bytes.truncate(size);
    return {bytes, {}};
}

QString decodeSystemText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    // No flags: the conversion the system applies to a program's text in its ANSI calls, so that
    // a folder named in this file is the one such a program named. It keeps a byte-order mark as
    // characters, and turns what it cannot read into the code page's default character.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    std::wstring text(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.constData(), int(bytes.size()), text.data(), length);
    return QString::fromStdWString(text);
}

QByteArray encodeSystemText(const QString &text, bool &ok)
{
    ok = true;
    if (text.isEmpty())
        return {};
    const std::wstring wide = text.toStdWString();
    // The system's UTF-8 code page takes neither flag: a lone surrogate is the one thing it lacks.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL *const lacking = utf8 ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr, lacking);
    if (length == 0) {
        ok = false;
        return {};
    }
    // No best fit: "ế" is never written as "e", which would name another file.
    QByteArray bytes(length, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), bytes.data(), length, nullptr, lacking);
    ok = !usedDefault;
    return bytes;
}

}  // namespace kirve::os
