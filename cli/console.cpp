#include "cli/console.h"

#include <QtGlobal>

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

void writeNowToStandardError(const QByteArray &text)
{
#if defined(Q_OS_WIN)
    _write(_fileno(stderr), text.constData(), static_cast<unsigned>(text.size()));
#else
    for (qsizetype written = 0; written < text.size();) {
        const ssize_t result = ::write(STDERR_FILENO, text.constData() + written, text.size() - written);
        if (result <= 0)
            return;  // nothing more can be said
        written += result;
    }
#endif
}

}  // namespace kirve::cli
