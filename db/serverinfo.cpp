#include "db/serverinfo.h"

#include "db/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kirve::db {
namespace {

constexpr char endOfFile = 26;  // Ctrl+Z: whatever follows is not read

// Removes every character with a code of 32 or less from both ends.
QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Lines end at LF or CR LF; a lone CR is dropped without ending the line, so every CR goes.
QStringList textLines(QByteArray bytes)
{
    if (const qsizetype stop = bytes.indexOf(endOfFile); stop >= 0)
        bytes.truncate(stop);
    bytes.replace('\r', QByteArray());
    // The system's 8-bit encoding; a byte-order mark is not special and stays a character.
    // Stateless: a character cut short by the end of the file is kept (as a replacement
    // character) like one cut short anywhere else, not silently dropped.
    QStringDecoder decode(QStringConverter::System,
                          QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return QString(decode(bytes)).split(QLatin1Char('\n'));
}

// A folder ends in a separator so the file name can follow it. Server folders that start with
// "/" are POSIX paths on the server and take "/"; all others take "\".
QString withTrailingSeparator(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + (folder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\'));
}

}  // namespace

ServerInfo parseServerFile(const QByteArray &content)
{
    QString address;
    QString folder;
    // Both tags are tested on every line and the last line holding a tag wins. The value starts
    // where the tag would end had it opened the line.
    for (const QString &line : textLines(content)) {
        if (line.contains(QLatin1String("SERVERIP:")))
            address = line.mid(9);
        if (line.contains(QLatin1String("SERVERPATH:")))
            folder = line.mid(11);
    }
    const QString trimmedFolder = trimControls(folder);
    // A NUL would end a name where the client library reads it: another server, another file.
    const QChar nul(u'\0');
    ServerInfo info;
    info.complete = !trimControls(address).isEmpty() && !address.contains(nul) && !trimmedFolder.isEmpty()
                    && !trimmedFolder.contains(nul);
    info.settings.serverip = address;
    info.settings.serverpath = withTrailingSeparator(trimmedFolder);
    return info;
}

ServerInfo readServerInfo(const QString &baseFolder)
{
    const QDir base(baseFolder);
    const QString fileName = base.filePath(QLatin1String(serverFileName));
    if (!QFileInfo::exists(fileName)) {
        ServerInfo info;
        info.settings.serverip = QStringLiteral("localhost");
        info.settings.serverpath =
            QDir::toNativeSeparators(base.absoluteFilePath(QStringLiteral("DATA"))) + QDir::separator();
        info.settings.localhost = true;
        return info;
    }

    return parseServerFile(readServerFile(fileName));
}

#if defined(Q_OS_WIN)

QByteArray readServerFile(const QString &fileName)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const QFileInfo info(fileName);
    if (!info.isFile())
        throw Error(QStringLiteral("Cannot read %1: it is not a regular file").arg(shown));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(shown, file.errorString()));
    const QByteArray bytes = file.read(largestServerFile + 1);
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(shown, file.errorString()));
    if (bytes.size() > largestServerFile)
        throw Error(QStringLiteral("Cannot read %1: it is larger than %2 bytes").arg(shown).arg(largestServerFile));
    return bytes;
}

#else

QByteArray readServerFile(const QString &fileName)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const auto fail = [&shown](const char *doing, const QString &why) {
        return Error(QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(doing), shown, why));
    };
    // Without blocking: a FIFO opens at once here, and is then refused as not a regular file.
    const int descriptor = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw fail("open", QString::fromLocal8Bit(std::strerror(errno)));
    const auto closeIt = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        throw fail("read", QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        throw fail("read", QStringLiteral("it is not a regular file"));

    QByteArray bytes(largestServerFile + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t read = ::read(descriptor, bytes.data() + size, static_cast<std::size_t>(bytes.size() - size));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            throw fail("read", QString::fromLocal8Bit(std::strerror(errno)));
        if (read == 0)
            break;
        size += read;
    }
    if (size > largestServerFile)
        throw fail("read", QStringLiteral("it is larger than %1 bytes").arg(largestServerFile));
    bytes.truncate(size);
    return bytes;
}

#endif

}  // namespace kirve::db
