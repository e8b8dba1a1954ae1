#include "location/serverinfo.h"

#include "db/error.h"

#include "os/textfile.h"

#include <QDir>
#include <QFileInfo>

namespace kirve::location {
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
    return os::decodeSystemText(bytes).split(QLatin1Char('\n'));
}

// A folder, unless empty, ends in a backslash, so that the file name can follow it; one that
// ends in "/" gets a backslash all the same, which a Windows server reads as one separator. A
// folder that starts with "/" is a POSIX path on the server, which takes "/" alone, and gets one
// unless it ends in a separator.
QString withTrailingSeparator(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('\\')))
        return folder;
    if (folder.startsWith(QLatin1Char('/')))
        return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return folder + QLatin1Char('\\');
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

QByteArray readServerFile(const QString &fileName)
{
    os::SmallFile file = os::readSmallRegularFile(fileName, largestServerFile);
    if (!file.error.isEmpty())
        throw db::Error(file.error);
    return file.bytes;
}

}  // namespace kirve::location
