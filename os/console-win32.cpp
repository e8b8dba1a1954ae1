#include "os/console.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include <io.h>
#include <windows.h>

namespace kirve::os {
namespace {

HANDLE handleOf(std::FILE *stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// A console takes characters, shown as themselves whatever its code page.
bool writeToConsole(HANDLE console, const QString &text)
{
    for (qsizetype done = 0; done < text.size();) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(text.size() - done, 8192));
        if (!WriteConsoleW(console, text.utf16() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// What the stream's text mode would write: CR LF for each line end.
bool writeBytes(HANDLE file, const QString &text)
{
    const QByteArray bytes = text.toUtf8().replace("\n", "\r\n");
    for (qsizetype done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.constData() + done, DWORD(bytes.size() - done), &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

bool isTerminal(std::FILE *stream)
{
    return isConsole(handleOf(stream));
}

bool writeText(std::FILE *stream, const QString &text)
{
    const HANDLE handle = handleOf(stream);
    if (!isConsole(handle)) {
        const QByteArray bytes = text.toUtf8();
        return std::fwrite(bytes.constData(), 1, bytes.size(), stream) == std::size_t(bytes.size())
               && std::fflush(stream) == 0;
    }
    // What the stream holds goes first.
    if (std::fflush(stream) != 0)
        return false;
    if (!writeToConsole(handle, text)) {
        errno = EIO;
        return false;
    }
    return true;
}

void treatClosedOutputAsError()
{
    // Nothing to do: Windows has no signal for it, a write to a closed pipe fails by itself.
}

void writeNow(std::FILE *stream, const QString &text, std::chrono::milliseconds patience)
{
    // On a thread of its own, left behind if it blocks: the caller is about to end the process.
    auto written = std::make_shared<std::atomic<bool>>(false);
    std::thread([handle = handleOf(stream), text, written] {
        if (isConsole(handle))
            writeToConsole(handle, text);
        else
            writeBytes(handle, text);
        *written = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!*written && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int firstUnreadableArgument(int, char *[])
{
    // Qt reads the arguments from the command line as the system keeps it, in UTF-16, not from
    // argv's ANSI copy: every name arrives as typed.
    return -1;
}

}  // namespace kirve::os
