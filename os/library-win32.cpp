#include "os/library.h"

#include "os/winsupport.h"

#include <QDir>
#include <QFileInfo>

namespace kirve::os {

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
