#include "os/console.h"

#include <QStringDecoder>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <unistd.h>

namespace kirve::os {

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool writeText(std::FILE *stream, const QString &text)
{
    // A terminal here takes UTF-8, as Qt's own output does whatever the locale says.
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, bytes.size(), stream) == std::size_t(bytes.size())
           && std::fflush(stream) == 0;
}

void treatClosedOutputAsError()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void writeNow(std::FILE *stream, const QString &text, std::chrono::milliseconds patience)
{
    // On a thread of its own, left behind if it blocks: the caller is about to end the process.
    auto written = std::make_shared<std::atomic<bool>>(false);
    std::thread([descriptor = ::fileno(stream), bytes = text.toUtf8(), written] {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t result = ::write(descriptor, bytes.constData() + done, bytes.size() - done);
            if (result <= 0)
                break;  // nothing more can be said
            done += result;
        }
        *written = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!*written && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int firstUnreadableArgument(int argc, char *argv[])
{
    for (int index = 1; index < argc; ++index) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = utf8(QByteArrayView(argv[index]));
        if (utf8.hasError())
            return index;
    }
    return -1;
}

}  // namespace kirve::os
