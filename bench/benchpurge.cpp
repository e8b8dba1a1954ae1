// kirve-bench-purge: deletes one year of every kind exactly as the window's Accept does, or
// prints the same deletions as isql-fb scripts, for bench/run.
#include "db/connectionsetup.h"
#include "db/firebird.h"
#include "db/serverinfo.h"
#include "purge/purgeblock.h"
#include "purge/purgerun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <cstdio>

using namespace kirve;

namespace {

enum ExitCode { Done = 0, DatabaseFailed = 1, UsageFailed = 2 };

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

PurgeSelection everyKind(qint32 year)
{
    PurgeSelection selection;
    selection.ticked.fill(true);
    selection.year = year;
    return selection;
}

// isql-fb cannot bind a parameter: the block's input parameter becomes a local variable of the
// same domain holding the year. Every other line is the window's.
QStringList blockWithYearDeclared(const PurgeSelection &selection)
{
    QStringList lines = *buildPurgeBlock(selection);
    static const QRegularExpression header(QStringLiteral("^(execute block)\\s*\\((\\w+\\s+\\w+)\\s*=\\s*:\\w+\\)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch parts = header.match(lines.first());
    const qsizetype as = lines.indexOf(QStringLiteral("as"));
    if (!parts.hasMatch() || as < 0)
        qFatal("The purge block no longer has the shape this driver rewrites: %s", qPrintable(lines.first()));
    lines.first() = parts.captured(1);
    lines.insert(as + 1, QStringLiteral("    declare %1 = %2;").arg(parts.captured(2)).arg(selection.year));
    return lines;
}

// The block's DELETE statements on their own, the year written into each.
QStringList statementsWithYear(const PurgeSelection &selection)
{
    static const QRegularExpression yearParameterReference(QStringLiteral(":%1\\b").arg(QLatin1String(yearParameter)),
                                                           QRegularExpression::CaseInsensitiveOption);
    const QStringList block = *buildPurgeBlock(selection);
    QStringList statements;
    for (const QString &line : block) {
        if (!tableOfStatement(line.toLatin1().constData()).isEmpty())
            statements << QString(line).replace(yearParameterReference, QString::number(selection.year));
    }
    return statements;
}

// What Accept does after reading the window: the block for the selection, run on a connection
// configured from the server file or the DATA folder of the current folder.
int purgeAsTheWindowDoes(const PurgeSelection &selection)
{
    try {
        const db::ServerInfo info = db::readServerInfo(QDir::currentPath());
        if (!info.complete) {
            write(stderr, QStringLiteral("kirve-bench-purge: %1 is incomplete\n").arg(QLatin1String(db::serverFileName)));
            return UsageFailed;
        }
        db::Connection Cnn;
        db::Transaction Trans{Cnn};
        db::Query qXoa{Cnn, Trans};
        db::configureConnection(Cnn, info.settings, QCoreApplication::applicationDirPath() + u'/');
        runPurgeBlock(Cnn, qXoa, *buildPurgeBlock(selection), selection.year);
    } catch (const db::Error &error) {
        write(stderr, QStringLiteral("kirve-bench-purge: %1\n").arg(error.message()));
        return DatabaseFailed;
    }
    return Done;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Deletes the year's rows of every kind as the window's Accept does, from the database the\n"
        "window would open in the current folder; or prints the same deletions as SQL for isql-fb."));
    parser.addHelpOption();
    const QCommandLineOption yearOption(QStringLiteral("year"), QStringLiteral("The year to delete."),
                                        QStringLiteral("year"));
    const QCommandLineOption printOption(
        QStringLiteral("print"),
        QStringLiteral("Print instead of deleting: \"block\", the purge block with the year declared inside "
                       "it, or \"statements\", its DELETE statements with the year written in."),
        QStringLiteral("what"));
    parser.addOptions({yearOption, printOption});
    parser.process(application);

    bool isNumber = false;
    const qint32 year = parser.value(yearOption).toInt(&isNumber);
    const QString print = parser.value(printOption);
    if (!isNumber || !parser.positionalArguments().isEmpty()
        || !(print.isEmpty() || print == QLatin1String("block") || print == QLatin1String("statements"))) {
        write(stderr, QStringLiteral("usage: kirve-bench-purge --year YEAR [--print block|statements]\n"));
        return UsageFailed;
    }

    const PurgeSelection selection = everyKind(year);
    if (print == QLatin1String("block"))
        write(stdout, blockWithYearDeclared(selection).join(u'\n') + u'\n');
    else if (print == QLatin1String("statements"))
        write(stdout, statementsWithYear(selection).join(u'\n') + u'\n');
    else
        return purgeAsTheWindowDoes(selection);
    return Done;
}
