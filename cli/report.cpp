#include "cli/report.h"

#include "text/kirvepurgetext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kirve::cli {
namespace {

// The rule's own key: "onDelete" or "onUpdate".
QString ruleKey(const QString &event)
{
    return event == QLatin1String("DELETE") ? QStringLiteral("onDelete") : QStringLiteral("onUpdate");
}

QJsonArray jsonPath(const std::vector<purge::ReachedTable> &path)
{
    QJsonArray steps;
    for (const purge::ReachedTable &step : path) {
        QJsonObject object{{QStringLiteral("table"), step.table}};
        if (!step.foreignKey.isEmpty()) {
            object.insert(QStringLiteral("foreignKey"), step.foreignKey);
            object.insert(ruleKey(step.event), step.rule);
        }
        steps.append(object);
    }
    return steps;
}

QJsonObject jsonSideEffect(const purge::SideEffect &effect)
{
    QJsonObject object;
    switch (effect.kind) {
    case purge::SideEffect::Kind::Trigger:
        object = {{QStringLiteral("kind"), QStringLiteral("trigger")},
                  {QStringLiteral("name"), effect.name},
                  {QStringLiteral("table"), effect.table},
                  {QStringLiteral("event"), effect.event}};
        break;
    case purge::SideEffect::Kind::ForeignKey:
        object = {{QStringLiteral("kind"), QStringLiteral("foreignKey")},
                  {QStringLiteral("name"), effect.name},
                  {QStringLiteral("table"), effect.table},
                  {QStringLiteral("changes"), effect.otherTable},
                  {ruleKey(effect.event), effect.rule}};
        break;
    case purge::SideEffect::Kind::DatabaseTrigger:
        return {{QStringLiteral("kind"), QStringLiteral("databaseTrigger")},
                {QStringLiteral("name"), effect.name},
                {QStringLiteral("event"), effect.event}};
    }
    // From the purged table to the rows the rule acts on, for a table the purge reaches.
    if (effect.isReached())
        object.insert(QStringLiteral("path"), jsonPath(effect.fullPath()));
    return object;
}

QJsonArray jsonSideEffects(const std::vector<purge::SideEffect> &effects)
{
    QJsonArray array;
    for (const purge::SideEffect &effect : effects)
        array.append(jsonSideEffect(effect));
    return array;
}

QString outcomeName(purge::PurgeRun::Outcome outcome)
{
    switch (outcome) {
    case purge::PurgeRun::Outcome::Committed:
        return QStringLiteral("committed");
    case purge::PurgeRun::Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case purge::PurgeRun::Outcome::Failed:
        return QStringLiteral("failed");
    case purge::PurgeRun::Outcome::CommitUnknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Null for an empty text: nothing of the kind.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject jsonError(const db::Error &error)
{
    QJsonArray codes;
    for (std::intptr_t code : error.codes())
        codes.append(qint64(code));
    QJsonObject object{{QStringLiteral("message"), error.message()},
                       {QStringLiteral("codes"), codes},
                       {QStringLiteral("sqlState"), textOrNull(error.sqlState())}};
    if (dynamic_cast<const purge::ArchiveError *>(&error))
        object.insert(QStringLiteral("stage"), QStringLiteral("archive"));
    return object;
}

QJsonValue jsonBackup(const std::optional<backup::BackupResult> &backup)
{
    if (!backup)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("file"), backup->file}, {QStringLiteral("bytes"), backup->size}};
}

QJsonArray jsonTables(const purge::TableCounts &tables)
{
    QJsonArray array;
    for (const purge::TableRows &rows : tables)
        array.append(QJsonObject{{QStringLiteral("table"), rows.table}, {QStringLiteral("rows"), rows.rows}});
    return array;
}

QJsonValue jsonArchive(const std::optional<purge::ArchiveReport> &archive)
{
    if (!archive)
        return QJsonValue::Null;
    QJsonArray otherTablesChanged;
    for (const purge::SideEffect &effect : archive->otherTablesChanged)
        otherTablesChanged.append(jsonSideEffect(effect));
    return QJsonObject{{QStringLiteral("file"), archive->file},
                       {QStringLiteral("bytes"), archive->size ? QJsonValue(*archive->size) : QJsonValue()},
                       {QStringLiteral("tables"), jsonTables(archive->tables)},
                       {QStringLiteral("total"), purge::totalRows(archive->tables)},
                       {QStringLiteral("otherTablesChanged"), otherTablesChanged}};
}

QJsonValue jsonCompaction(const PurgeRequest &request, const std::optional<backup::CompactionResult> &compaction,
                          const db::Error *error)
{
    if (!request.compact)
        return QJsonValue::Null;
    if (!compaction)
        return QJsonObject{{QStringLiteral("error"), error ? QJsonValue(jsonError(*error)) : QJsonValue()}};
    return QJsonObject{{QStringLiteral("file"), compaction->file},
                       {QStringLiteral("bytesBefore"), compaction->bytesBefore},
                       {QStringLiteral("bytesAfter"), compaction->bytesAfter},
                       {QStringLiteral("oldFile"), textOrNull(compaction->oldFile)},
                       {QStringLiteral("problem"), textOrNull(compaction->problem)}};
}

// "TABLE  rows" for each table, then "total  rows", the counts lined up, each after `indent`.
QString tableLines(const purge::TableCounts &tables, const QString &indent = {})
{
    const QString totalName = KirvePurge::tr("total");
    qsizetype width = totalName.size();
    for (const purge::TableRows &rows : tables)
        width = std::max(width, rows.table.size());
    const auto line = [&](const QString &name, qint64 rows) {
        return QStringLiteral("%1%2  %3\n").arg(indent, name.leftJustified(width)).arg(rows);
    };
    QString text;
    for (const purge::TableRows &rows : tables)
        text += line(rows.table, rows.rows);
    return text + line(totalName, purge::totalRows(tables));
}

}  // namespace

QString textReport(const PurgeRequest &request, const purge::PurgeReport &report)
{
    QString text = request.purge ? tableLines(report.tables) : QString();
    if (report.backup)
        text += KirvePurge::tr("backup  %1 bytes  %2\n").arg(report.backup->size).arg(report.backup->file);
    if (const std::optional<purge::ArchiveReport> &archive = report.archive) {
        text += archive->size ? KirvePurge::tr("archive  %1 bytes  %2\n").arg(*archive->size).arg(archive->file)
                              : KirvePurge::tr("archive  %1  would hold\n").arg(archive->file);
        text += tableLines(archive->tables, QStringLiteral("  "));
        for (const purge::SideEffect &effect : archive->otherTablesChanged)
            text += KirvePurge::tr("  not whole in the archive: %1\n").arg(effect.description());
    }
    if (request.dryRun) {
        for (const purge::SideEffect &effect : report.sideEffects)
            text += sideEffectNote(effect) + u'\n';
    }
    if (const std::optional<backup::CompactionResult> &compaction = report.compaction) {
        text += KirvePurge::tr("compacted  %1 bytes, from %2  %3\n")
                    .arg(compaction->bytesAfter)
                    .arg(compaction->bytesBefore)
                    .arg(compaction->file);
        if (!compaction->oldFile.isEmpty())
            text += KirvePurge::tr("old file kept  %1\n").arg(compaction->oldFile);
    }
    return text;
}

QByteArray jsonReport(const PurgeRequest &request, purge::PurgeRun::Outcome outcome, const purge::PurgeReport &report,
                      const db::Error *error, const db::Error *compactionError)
{
    // Without a purge, the compaction's own outcome.
    const bool compacted = !request.purge && outcome == purge::PurgeRun::Outcome::Committed;
    QJsonObject object{
        {QStringLiteral("outcome"), compacted ? QStringLiteral("compacted") : outcomeName(outcome)},
        {QStringLiteral("year"), request.purge ? QJsonValue(request.selection.year) : QJsonValue()},
        {QStringLiteral("kinds"), QJsonArray::fromStringList(kindKeywords(request.selection))},
        {QStringLiteral("dryRun"), request.dryRun},
        {QStringLiteral("backup"), jsonBackup(report.backup)},
        {QStringLiteral("archive"), jsonArchive(report.archive)},
        {QStringLiteral("unfinishedArchive"), textOrNull(report.unfinishedArchive.file)},
        {QStringLiteral("unfinishedCopy"), textOrNull(report.unfinishedArchive.copy)},
        {QStringLiteral("mayBeLeft"), QJsonArray::fromStringList(report.unfinishedArchive.perhaps)},
    };
    object.insert(QStringLiteral("compaction"), jsonCompaction(request, report.compaction, compactionError));
    // Rows only once they are known to be gone (or, for a preview, counted).
    if (outcome == purge::PurgeRun::Outcome::Committed && request.purge) {
        object.insert(QStringLiteral("tables"), jsonTables(report.tables));
        object.insert(QStringLiteral("total"), purge::totalRows(report.tables));
    }
    object.insert(QStringLiteral("sideEffects"), jsonSideEffects(report.sideEffects));
    if (error)
        object.insert(QStringLiteral("error"), jsonError(*error));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString restoreTextReport(const PurgeRequest &request, const purge::RestoreReport &report)
{
    QString text = tableLines(report.tables);
    if (const std::optional<purge::ArchiveRecord> &record = report.record) {
        text += KirvePurge::tr("archive  %1  %2 (%3), made by %4 at %5 from %6\n")
                    .arg(report.archive)
                    .arg(record->selection.year)
                    .arg(kindKeywords(record->selection).join(QStringLiteral(", ")), record->madeBy, record->madeAt,
                         record->sourceDatabase);
    }
    if (request.dryRun) {
        for (const purge::SideEffect &effect : report.sideEffects)
            text += sideEffectNote(effect) + u'\n';
    }
    return text;
}

QByteArray restoreJsonReport(const PurgeRequest &request, purge::PurgeRun::Outcome outcome,
                             const purge::RestoreReport &report, const db::Error *error)
{
    const std::optional<purge::ArchiveRecord> &record = report.record;
    QJsonObject object{
        {QStringLiteral("outcome"), outcomeName(outcome)},
        {QStringLiteral("year"), record ? QJsonValue(record->selection.year) : QJsonValue()},
        {QStringLiteral("kinds"),
         QJsonArray::fromStringList(record ? kindKeywords(record->selection) : QStringList())},
        {QStringLiteral("dryRun"), request.dryRun},
    };
    if (record) {
        object.insert(QStringLiteral("restoredFrom"), QJsonObject{{QStringLiteral("file"), report.archive},
                                                                  {QStringLiteral("sourceDatabase"), record->sourceDatabase},
                                                                  {QStringLiteral("madeBy"), record->madeBy},
                                                                  {QStringLiteral("madeAt"), record->madeAt}});
    } else {
        object.insert(QStringLiteral("restoredFrom"), QJsonValue());
    }
    if (outcome == purge::PurgeRun::Outcome::Committed) {
        object.insert(QStringLiteral("tables"), jsonTables(report.tables));
        object.insert(QStringLiteral("total"), purge::totalRows(report.tables));
    }
    object.insert(QStringLiteral("sideEffects"), jsonSideEffects(report.sideEffects));
    if (error)
        object.insert(QStringLiteral("error"), jsonError(*error));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray jsonUsageError(const QString &message)
{
    const QJsonObject object{{QStringLiteral("outcome"), QStringLiteral("failed")},
                             {QStringLiteral("usageError"), true},
                             {QStringLiteral("error"), jsonError(db::Error(message))}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString sideEffectNote(const purge::SideEffect &effect)
{
    return KirvePurge::tr("note: ") + effect.description();
}

QStringList unfinishedArchiveNotes(const purge::UnfinishedArchive &left)
{
    QStringList notes;
    if (!left.file.isEmpty() && left.fileIsWhole) {
        notes << KirvePurge::tr("%1 is the archive that this run made before it was ended, and it is left though "
                                "nothing was deleted: delete it")
                     .arg(left.file);
    } else if (!left.file.isEmpty()) {
        notes << KirvePurge::tr("%1 is an unfinished archive that this run made and could not remove: it is not an "
                                "archive of the year; delete it")
                     .arg(left.file);
    }
    if (!left.copy.isEmpty()) {
        notes << KirvePurge::tr("%1 is a copy of the database that this run made for the archive and could not "
                                "remove: delete it")
                     .arg(left.copy);
    }
    for (const QString &file : left.perhaps) {
        notes << KirvePurge::tr("%1 may be left: the server was making or removing it for this run when the run was "
                                "ended; if it is there, delete it")
                     .arg(file);
    }
    return notes;
}

QString shutDownNote(const QString &database)
{
    return KirvePurge::tr("%1 is left shut down by the compaction, open to one attachment of SYSDBA or its owner, "
                          "and read-only if it was not: the next run of kirve-purge on it puts it back, as do gfix "
                          "-mode read_write and gfix -online")
        .arg(database);
}

QString collectionNote(const purge::Collection &collection)
{
    const QString seconds = QString::number(collection.seconds, 'f', 2);
    switch (collection.result) {
    case purge::Collection::Result::Collected:
        return KirvePurge::tr("collected the old versions of the deleted rows in %1 s").arg(seconds);
    case purge::Collection::Result::Skipped:
        return KirvePurge::tr("collection skipped: %1 is older than the purge and still active; it keeps the "
                              "old versions of the deleted rows, which the first reader after it ends collects")
            .arg(collection.detail);
    case purge::Collection::Result::Interrupted:
        return KirvePurge::tr("collection interrupted after %1 s; the purge is done").arg(seconds);
    case purge::Collection::Result::Failed:
        break;
    }
    return KirvePurge::tr("collection failed: %1; the purge is done").arg(collection.detail);
}

}  // namespace kirve::cli
