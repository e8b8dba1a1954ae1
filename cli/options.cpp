#include "cli/options.h"

#include "backup/compaction.h"
#include "cli/exitstatus.h"

#include "purge/purgereport.h"
#include "purge/yeartext.h"
#include "text/kirvepurgetext.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <limits>

namespace kirve::cli {
namespace {

constexpr auto allKinds = "all";
constexpr qsizetype helpWidth = 79;

QString kindChoices()
{
    QStringList keywords;
    for (const purge::CategoryInfo &info : purge::categories())
        keywords << QLatin1String(info.keyword);
    return KirvePurge::tr("%1 or %2").arg(keywords.join(QStringLiteral(", ")), QLatin1String(allKinds));
}

// Words broken into lines no wider than the help, each after `indent` spaces.
QString wrapped(const QStringList &words, qsizetype indent)
{
    const QString margin(indent, u' ');
    QString text;
    QString line;
    for (const QString &word : words) {
        if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > helpWidth) {
            text += margin + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return text + margin + line + u'\n';
}

// Names joined by ", ", wrapped.
QString wrappedList(const QStringList &names, qsizetype indent)
{
    QStringList words;
    for (qsizetype i = 0; i < names.size(); ++i)
        words << names[i] + (i + 1 < names.size() ? QStringLiteral(",") : QString());
    return wrapped(words, indent);
}

// Each exit status beside its meaning, as the manual page has them.
QString exitStatusHelp()
{
    constexpr qsizetype indent = 7;
    QString text = KirvePurge::tr("\nExit status:\n");
    for (const ExitStatusMeaning &each : exitStatusMeanings) {
        const QString paragraph = wrapped(KirvePurge::tr(each.meaning).split(u' ', Qt::SkipEmptyParts), indent);
        text += QStringLiteral("  %1").arg(int(each.status), -indent + 2) + paragraph.mid(indent);
    }
    return text;
}

QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    text += KirvePurge::tr("\nKinds, in the order they are deleted, each with its caption in the window and its\n"
                           "tables:\n");
    for (const purge::CategoryInfo &info : purge::categories()) {
        purge::PurgeSelection one;
        one.setTicked(info.category);
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(info.keyword), -10).arg(info.caption);
        text += wrappedList(purge::selectedTables(one), 12);
    }
    text += KirvePurge::tr("  %1every kind above\n").arg(QLatin1String(allKinds), -10);
    text += KirvePurge::tr("\nWithout --database the database is found as the window finds it: through the server\n"
                           "named in server.txt in the current folder, else DATA/QEN.FDB there, opened by the\n"
                           "embedded engine. The SYSDBA password is ISC_PASSWORD when set, else masterkey.\n"
                           "\nA preview names the triggers and foreign keys that change other rows when a purged\n"
                           "table's rows are deleted; a purge names them on standard error before it starts.\n"
                           "\nOnce committed, a purge reads the purged tables, which removes the old versions of the\n"
                           "deleted rows that Firebird keeps until something reads past them; without that, the\n"
                           "next reader of those tables pays for it. When a transaction older than the purge is\n"
                           "still active, it keeps them alive: the reading is skipped and the transaction named.\n");
    return text + exitStatusHelp();
}

// Ticks the kinds of one --kind value: keywords separated by commas. False on an unknown one.
bool tickKinds(const QString &value, purge::PurgeSelection &selection, QString &unknown)
{
    for (const QString &item : value.split(u',')) {
        const QString keyword = item.trimmed();
        if (keyword.compare(QLatin1String(allKinds), Qt::CaseInsensitive) == 0) {
            selection.ticked.fill(true);
            continue;
        }
        const auto &all = purge::categories();
        const auto match = std::find_if(all.begin(), all.end(), [&](const purge::CategoryInfo &info) {
            return keyword.compare(QLatin1String(info.keyword), Qt::CaseInsensitive) == 0;
        });
        if (match == all.end()) {
            unknown = keyword;
            return false;
        }
        selection.setTicked(match->category);
    }
    return true;
}

}  // namespace

std::optional<DatabaseTarget> parseConnectionString(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // An IPv6 address is written in brackets and has colons of its own.
    const qsizetype hostEnd = text.startsWith(u'[') ? text.indexOf(u']') : 0;
    const qsizetype colon = hostEnd < 0 ? -1 : text.indexOf(u':', hostEnd);
    const bool driveLetter = colon == 1 && text.at(0).isLetter() && text.at(0).unicode() < 128;
    if (colon < 0 || driveLetter)
        return DatabaseTarget{QString(), text};
    DatabaseTarget target{text.left(colon), text.mid(colon + 1)};
    if (target.server.trimmed().isEmpty() || target.database.trimmed().isEmpty())
        return std::nullopt;
    return target;
}

namespace {

// kirve-purge's options, added to `parser` as they are made.
struct Options {
    explicit Options(QCommandLineParser &parser) : help(parser.addHelpOption()), version(parser.addVersionOption())
    {
        parser.addOptions(
            {year, kind, database, dryRun, backup, archive, noCollect, compact, removeOld, restoreYear, databaseMoved, json});
    }

    const QCommandLineOption help;
    const QCommandLineOption version;
    const QCommandLineOption year{
        {QStringLiteral("y"), QStringLiteral("year")},
        KirvePurge::tr("The year to delete: a whole number, 0 and negative years too. Required."),
        QStringLiteral("year")};
    const QCommandLineOption kind{
        {QStringLiteral("k"), QStringLiteral("kind")},
        KirvePurge::tr("A kind of data to delete: %1 (see below). Repeat the option or separate "
                       "kinds with commas. Required.")
            .arg(kindChoices()),
        QStringLiteral("kind")};
    const QCommandLineOption database{
        {QStringLiteral("d"), QStringLiteral("database")},
        KirvePurge::tr("The database: a file path, opened by the embedded engine, or host:path or "
                       "host/port:path, through that Firebird server."),
        QStringLiteral("connection")};
    const QCommandLineOption dryRun{
        {QStringLiteral("n"), QStringLiteral("dry-run")},
        KirvePurge::tr("Count the rows of that year in each table, in a read-only transaction; "
                       "delete nothing.")};
    const QCommandLineOption backup{
        QStringLiteral("backup"),
        KirvePurge::tr("Before anything is deleted, a full backup of the database into this file, written on "
                       "this machine by kirve-purge (a server sends the backup here), in the format gbak -c "
                       "restores. The purge starts only once it is complete; an existing file is never replaced."),
        QStringLiteral("file")};
    const QCommandLineOption archive{
        QStringLiteral("archive"),
        KirvePurge::tr(
            "Before anything is deleted, the year's archive in this new database: the database as it is, "
            "with only that year's rows in each table of the kinds chosen, for the accounting program to open. "
            "Embedded, a file on this machine; through a server, the path on the server. The purge "
            "commits only when it deletes from each table the rows the archive holds. With --dry-run, "
            "what the archive would hold."),
        QStringLiteral("file")};
    const QCommandLineOption noCollect{
        QStringLiteral("no-collect"),
        KirvePurge::tr("After the purge, leave the old versions of the deleted rows for the next reader of "
                       "those tables instead of reading the tables to collect them.")};
    const QCommandLineOption compact{
        QStringLiteral("compact"),
        KirvePurge::tr("After the purge, or alone without --year and --kind, rebuild the database into a new "
                       "file that holds only its live data and put it in place of the old one, which is kept "
                       "beside it, its name ending in %1, unless --backup or --remove-old is given. Only with "
                       "the database to itself, embedded or through a server on this machine.")
            .arg(QLatin1String(backup::Compaction::keptSuffix))};
    const QCommandLineOption removeOld{
        QStringLiteral("remove-old"),
        KirvePurge::tr("With --compact: remove the old file once the new one is in place, even without --backup.")};
    const QCommandLineOption restoreYear{
        QStringLiteral("restore-year"),
        KirvePurge::tr("Instead of a purge, put back the year that this archive, made by --archive, holds: every "
                       "row of its year in the tables of the kinds it holds, as it was, in one transaction "
                       "committed once. Refused before anything is written when the database holds rows of that "
                       "year in any of those tables, or is not the database the archive was made from. Embedded, "
                       "a file on this machine; through a server, the path on the server. The archive is only "
                       "read. With --dry-run, what would come back."),
        QStringLiteral("archive")};
    const QCommandLineOption databaseMoved{
        QStringLiteral("database-moved"),
        KirvePurge::tr("With --restore-year: the database was moved or copied to another file since the archive "
                       "was made; put the year back into it all the same.")};
    const QCommandLineOption json{
        QStringLiteral("json"),
        KirvePurge::tr("Print the result as one JSON object, whatever the outcome: outcome, year, kinds, "
                       "dryRun, tables (table and rows, in the order deleted), total, sideEffects, and what was "
                       "made (backup, archive, compaction); kirve-purge(1) lists every key.")};
};

// Each part of the request from the options, or the usage error that stops it.
using Refusal = std::optional<QString>;

// The year and the kinds, when it purges: --compact alone rebuilds a database whose year was
// purged before, by the window say.
Refusal readPurge(const QCommandLineParser &parser, const Options &options, PurgeRequest &request)
{
    const QStringList years = parser.values(options.year);
    const QStringList kinds = parser.values(options.kind);
    request.compact = parser.isSet(options.compact);
    request.removeOld = parser.isSet(options.removeOld);
    if (request.removeOld && !request.compact)
        return KirvePurge::tr("--remove-old goes with --compact");
    request.purge = !request.compact || !years.isEmpty() || !kinds.isEmpty();
    if (!request.purge)
        return std::nullopt;
    if (years.isEmpty())
        return KirvePurge::tr("--year is required");
    const std::optional<qint32> year = purge::wholeNumber(years.constFirst());
    if (!year) {
        return KirvePurge::tr("--year: '%1' is not a whole number from %2 to %3")
            .arg(years.constFirst())
            .arg(std::numeric_limits<qint32>::min())
            .arg(std::numeric_limits<qint32>::max());
    }
    request.selection.year = *year;
    if (kinds.isEmpty())
        return KirvePurge::tr("--kind is required: %1").arg(kindChoices());
    for (const QString &value : kinds) {
        QString unknown;
        if (!tickKinds(value, request.selection, unknown))
            return KirvePurge::tr("--kind: unknown kind '%1'; choose %2").arg(unknown, kindChoices());
    }
    return std::nullopt;
}

// The database, and what the run does besides the purge: a preview, the collection.
Refusal readRun(const QCommandLineParser &parser, const Options &options, PurgeRequest &request)
{
    const QStringList databases = parser.values(options.database);
    if (!databases.isEmpty()) {
        request.database = parseConnectionString(databases.constFirst());
        if (!request.database) {
            return KirvePurge::tr("--database: '%1' is not a path, host:path or host/port:path")
                .arg(databases.constFirst());
        }
    }
    request.dryRun = parser.isSet(options.dryRun);
    if (request.dryRun && request.compact)
        return KirvePurge::tr("--compact goes with a purge or alone: a preview changes nothing");
    // The rebuilt file holds no old versions to collect.
    request.collect = !parser.isSet(options.noCollect) && !request.compact;
    return std::nullopt;
}

// What is kept before anything is deleted: the backup, the archive.
Refusal readKeeping(const QCommandLineParser &parser, const Options &options, PurgeRequest &request)
{
    const QStringList backups = parser.values(options.backup);
    if (!backups.isEmpty()) {
        if (request.dryRun)
            return KirvePurge::tr("--backup goes with a purge: a preview changes nothing to back up");
        if (backups.constFirst().trimmed().isEmpty())
            return KirvePurge::tr("--backup needs a file name");
        request.backupFile = backups.constFirst();
    }
    const QStringList archives = parser.values(options.archive);
    if (!archives.isEmpty()) {
        if (archives.constFirst().trimmed().isEmpty())
            return KirvePurge::tr("--archive needs a file name");
        if (!request.purge)
            return KirvePurge::tr("--archive goes with a purge: give --year and --kind");
        request.archiveFile = archives.constFirst();
    }
    // Refused before anything is made: the one would be in the other's way.
    const auto sameFile = [](const QString &one, const QString &other) {
        return QDir::cleanPath(QDir::current().absoluteFilePath(one))
               == QDir::cleanPath(QDir::current().absoluteFilePath(other));
    };
    if (!request.backupFile.isEmpty() && !request.archiveFile.isEmpty()
        && sameFile(request.backupFile, request.archiveFile))
        return KirvePurge::tr("--archive and --backup name the same file");
    return std::nullopt;
}

// A year put back from its archive: the archive says the year and the kinds, and nothing else
// is done in the same run.
Refusal readRestore(const QCommandLineParser &parser, const Options &options, PurgeRequest &request)
{
    const QStringList archives = parser.values(options.restoreYear);
    request.databaseMoved = parser.isSet(options.databaseMoved);
    if (archives.isEmpty()) {
        if (request.databaseMoved)
            return KirvePurge::tr("--database-moved goes with --restore-year");
        return std::nullopt;
    }
    if (archives.constFirst().trimmed().isEmpty())
        return KirvePurge::tr("--restore-year needs the archive's file name");
    for (const QCommandLineOption *other : {&options.year, &options.kind, &options.backup, &options.archive,
                                            &options.compact, &options.removeOld, &options.noCollect}) {
        if (parser.isSet(*other)) {
            return KirvePurge::tr("--restore-year goes without --%1: the archive says the year and the kinds, and "
                                  "nothing else is done in the same run")
                .arg(other->names().constLast());
        }
    }
    request.restoreArchive = archives.constFirst();
    request.purge = false;
    return std::nullopt;
}

// What the parser read that is no request: an error, the help, the version, an argument too many
// or an option given twice.
// Of the request, a usage error keeps whether to say it in JSON.
CommandLine usageError(bool json, const QString &message)
{
    PurgeRequest asked;
    asked.json = json;
    return {CommandLine::Action::UsageError, asked, message};
}

std::optional<CommandLine> readOtherThanRequest(const QCommandLineParser &parser, const Options &options, bool parsed,
                                                bool json)
{
    if (!parsed)
        return usageError(json, parser.errorText());
    // --help-all, which the parser offers beside --help, would add Qt's own options: none here.
    if (parser.isSet(options.help) || parser.isSet(QStringLiteral("help-all")))
        return CommandLine{CommandLine::Action::ShowText, {}, helpText(parser)};
    if (parser.isSet(options.version)) {
        const QString version =
            QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        return CommandLine{CommandLine::Action::ShowText, {}, version};
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(json,
                          KirvePurge::tr("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    for (const QCommandLineOption *option :
         {&options.year, &options.database, &options.backup, &options.archive, &options.restoreYear}) {
        if (parser.values(*option).size() > 1)
            return usageError(json, KirvePurge::tr("--%1 is given more than once").arg(option->names().constLast()));
    }
    return std::nullopt;
}

}  // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        KirvePurge::tr("Deletes one year's data of the chosen kinds from an accounting database, in one\n"
                       "statement committed at once, and prints the rows deleted from each table and their\n"
                       "total. With --dry-run it counts those rows instead and deletes nothing."));
    const Options options(parser);
    // A usage error is reported as JSON too when --json is among the options the parser read.
    const bool parsed = parser.parse(arguments);
    PurgeRequest request;
    request.json = parser.isSet(options.json);
    if (std::optional<CommandLine> other = readOtherThanRequest(parser, options, parsed, request.json))
        return *other;
    if (const Refusal refusal = readRestore(parser, options, request))
        return usageError(request.json, *refusal);
    using Reader = Refusal (*)(const QCommandLineParser &, const Options &, PurgeRequest &);
    const std::vector<Reader> readers =
        request.restores() ? std::vector<Reader>{readRun} : std::vector<Reader>{readPurge, readRun, readKeeping};
    for (const Reader read : readers) {
        if (const Refusal refusal = read(parser, options, request))
            return usageError(request.json, *refusal);
    }
    return {CommandLine::Action::Purge, request, {}};
}

QStringList kindKeywords(const purge::PurgeSelection &selection)
{
    QStringList keywords;
    for (const purge::CategoryInfo &info : purge::categories()) {
        if (selection.isTicked(info.category))
            keywords << QLatin1String(info.keyword);
    }
    return keywords;
}

}  // namespace kirve::cli
