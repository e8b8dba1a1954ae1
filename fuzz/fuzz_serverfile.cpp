// The server file reader on arbitrary bytes. Besides not crashing, what it reads must match a
// plain reading of the file: cut at Ctrl+Z, split at LF, every CR dropped, each line decoded on
// its own; the last line holding a tag gives its value from the tag's length on.
#include "fuzzcheck.h"

#include "location/serverinfo.h"

#include <QList>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

namespace {

QString trimmedControls(QString text)
{
    while (!text.isEmpty() && text.front().unicode() <= 32)
        text.remove(0, 1);
    while (!text.isEmpty() && text.back().unicode() <= 32)
        text.chop(1);
    return text;
}

bool endsInSeparator(const QString &text)
{
    return text.endsWith(u'\\') || text.endsWith(u'/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const kirve::location::ServerInfo info = kirve::location::parseServerFile(content);
    const QString &serverip = info.settings.serverip;
    const QString &serverpath = info.settings.serverpath;

    QString address;
    QString folder;
    const qsizetype endOfFile = content.indexOf('\x1a');
    for (QByteArray line : content.left(endOfFile < 0 ? content.size() : endOfFile).split('\n')) {
        line.replace('\r', QByteArray());
        QStringDecoder decode(QStringConverter::System,
                              QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        const QString text = decode(line);
        if (text.contains(QLatin1String("SERVERIP:")))
            address = text.mid(9);
        if (text.contains(QLatin1String("SERVERPATH:")))
            folder = text.mid(11);
    }
    const QString trimmedFolder = trimmedControls(folder);
    const QString detail = QStringLiteral("serverip %1, serverpath %2, expected address %3, folder %4")
                               .arg(visible(serverip), visible(serverpath), visible(address), visible(folder));

    require(!info.settings.localhost, "a server file never means local mode", detail);
    require(serverip == address, "serverip is the last SERVERIP: line from its 10th character", detail);
    require(serverpath.isEmpty() || endsInSeparator(serverpath), "serverpath is empty or ends in a separator", detail);
    require(trimmedControls(serverpath) == serverpath, "serverpath has nothing <= 32 at either end", detail);
    require(
        serverpath == trimmedFolder
            || (!trimmedFolder.isEmpty() && !endsInSeparator(trimmedFolder) && serverpath.chopped(1) == trimmedFolder),
        "serverpath is the trimmed folder, with one separator added when it had none", detail);
    const bool noNul = !address.contains(QChar(u'\0')) && !trimmedFolder.contains(QChar(u'\0'));
    require(info.complete == (!trimmedControls(address).isEmpty() && !trimmedFolder.isEmpty() && noNul),
            "complete means both trimmed values are non-empty and hold no NUL", detail);
    return 0;
}
