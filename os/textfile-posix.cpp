#include "os/textfile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kirve::os {

SmallFile readSmallRegularFile(const QString &fileName, qsizetype largest)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const auto failure = [&shown](const char *doing, const QString &why) {
        return SmallFile{{}, QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(doing), shown, why)};
    };
    const auto systemError = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    // Without blocking: a FIFO opens at once here, and is then refused as not a regular file.
    const int descriptor =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return failure("open", systemError());
    const auto closeIt = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return failure("read", systemError());
    if (!S_ISREG(status.st_mode))
        return failure("read", QStringLiteral("it is not a regular file"));

    QByteArray bytes(largest + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t read = ::read(descriptor, bytes.data() + size, static_cast<std::size_t>(bytes.size() - size));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return failure("read", systemError());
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
    // Qt reads the system's text as UTF-8 here whatever the locale says.
    QStringDecoder decode(QStringConverter::Utf8,
                          QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decode(bytes);
}

QByteArray encodeSystemText(const QString &text, bool &ok)
{
    ok = true;
    return text.toUtf8();
}

}  // namespace kirve::os
