#include "purge/purgeblock.h"

namespace kirve {

std::optional<QStringList> buildPurgeBlock(const PurgeSelection &selection)
{
    QStringList lines{
        QStringLiteral("execute block (pnam dm_nam = :pnam)"),
        QStringLiteral("returns (RCOUNT DM_BAC)"),
        QStringLiteral("as"),
        QStringLiteral("begin"),
    };
    const qsizetype headerLines = lines.size();
    for (const CategoryInfo &info : categories()) {
        if (!selection.isTicked(info.category))
            continue;
        for (const char *statement : info.statements)
            lines << QString::fromLatin1(statement);
    }
    if (lines.size() == headerLines)
        return std::nullopt;
    lines << QStringLiteral("    RCOUNT=1;") << QStringLiteral("    suspend;") << QStringLiteral("end");
    return lines;
}

QString joinSqlLines(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace kirve
