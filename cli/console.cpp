#include "cli/console.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <thread>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kirve::cli {

bool isTerminal(std::FILE *stream)
{
#if defined(Q_OS_WIN)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) == 1;
#endif
}

void writeNowToStandardError(const QByteArray &text, std::chrono::milliseconds patience)
{
    // On a thread of its own, left behind if it blocks: the caller is about to end the process.
    auto written = std::make_shared<std::atomic<bool>>(false);
    std::thread([text, written] {
#if defined(Q_OS_WIN)
        _write(_fileno(stderr), text.constData(), static_cast<unsigned>(text.size()));
#else
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t result = ::write(STDERR_FILENO, text.constData() + done, text.size() - done);
            if (result <= 0)
                break;  // nothing more can be said
            done += result;
        }
#endif
        *written = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!*written && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace kirve::cli
