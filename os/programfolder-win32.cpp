#include "os/programfolder.h"

#include <string>

#include <windows.h>

namespace kirve::os {

QString programFolder()
{
    // The path as the system started the program: a drive letter, a UNC share or the \\?\ form,
    // as long as it is (a path is at most 32767 characters).
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() > 32768)
            return {};
        path.resize(path.size() * 2);  // cut short: there is more
    }
    const QString file = QString::fromStdWString(path);
    return file.left(file.lastIndexOf(QLatin1Char('\\')) + 1);
}

}  // namespace kirve::os
