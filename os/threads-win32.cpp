#include "os/threads.h"

#include <windows.h>

#include <tlhelp32.h>

namespace kirve::os {

QList<qint64> threadIds()
{
    QList<qint64> ids;
    // A snapshot holds every thread of the system; this process's are picked out.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    const DWORD process = GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process)
            ids << qint64(entry.th32ThreadID);
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return ids;
}

}  // namespace kirve::os
