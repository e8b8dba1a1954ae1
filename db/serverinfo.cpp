#include "db/serverinfo.h"

#include "db/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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
    ServerInfo info;
    info.complete = !trimControls(address).isEmpty() && !trimControls(folder).isEmpty();
    info.settings.serverip = address;
    info.settings.serverpath = withTrailingSeparator(trimControls(folder));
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

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return parseServerFile(bytes);
}

}  // namespace kirve::db
