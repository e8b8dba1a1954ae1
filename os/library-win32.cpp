#include "os/library.h"

#include "os/winsupport.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>

namespace kirve::os {
namespace {

// The file the system's search finds for a bare library name, or nothing.
QString searchedFile(const std::wstring &name)
{
    wchar_t found[32768];
    const DWORD size = SearchPathW(nullptr, name.c_str(), nullptr, DWORD(std::size(found)), found, nullptr);
    return size > 0 && size < std::size(found) ? QString::fromWCharArray(found, int(size)) : QString();
}

// Why a library that did not load is of no use to this program: it is built for the other
// bitness (a 32-bit fbembed.dll beside a 32-bit accounting program, for a 64-bit KIRVE). Empty
// when it is not that.
QString otherBitness(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const int bits = windowsLibraryBits(file.read(4096));
    if (bits == 0 || bits == int(sizeof(void *) * 8))
        return {};
    const QFileInfo library(path);
    return KirvePurge::tr("%1 in %2 is a %3-bit library; use the %3-bit KIRVE")
        .arg(library.fileName(), QDir::toNativeSeparators(library.absolutePath()))
        .arg(bits);
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::load(const QString &name, QString &error)
{
    const bool byPath = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    // A library named by its path has its own dependencies found beside it, as the embedded
    // engine needs for its ICU and plugin libraries; a bare name is found by the system's
    // search, which starts in the program's folder.
    const std::wstring file = win32::nativePath(byPath ? QFileInfo(name).absoluteFilePath() : name);
    // A broken file or a missing dependency is told through `error`, never in a dialog box.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    const HMODULE handle = LoadLibraryExW(file.c_str(), nullptr, byPath ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    const DWORD failure = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (!handle) {
        error = otherBitness(byPath ? QString::fromStdWString(file) : searchedFile(file));
        if (error.isEmpty())
            error = QStringLiteral("%1: %2").arg(QString::fromStdWString(file), win32::errorText(failure));
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary()
{
    FreeLibrary(static_cast<HMODULE>(m_handle));
}

void *SharedLibrary::symbol(const char *name) const
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

}  // namespace kirve::os
