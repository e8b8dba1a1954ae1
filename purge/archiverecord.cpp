/*
 * Makes, stores and reads back the single row by which an archive describes itself. For a new
 * archive, newArchiveRecord() gathers the values from the source database and the running program,
 * and writeArchiveRecord() puts them in a table of the archive. readArchiveRecord() goes the other
 * way and refuses a database whose table is absent, empty, of another format, with unusable kinds
 * or with several rows. The ticked kinds travel as comma-separated keywords from categories(),
 * which both directions share.
 */
#include "purge/archiverecord.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"
#include "text/kirvepurgetext.h"

#include <QCoreApplication>
#include <QDateTime>

namespace kirve::purge {
namespace {

// The layout of the record's table; a later one gets a number of its own.
constexpr qint32 recordFormat = 1;

QString keywordsOf(const PurgeSelection &selection)
{
    QStringList keywords;
    for (const CategoryInfo &info : categories()) {
        if (selection.isTicked(info.category))
            keywords << QLatin1String(info.keyword);
    }
    // Balances and Vouchers ticked give "balances,vouchers", in the order of categories() whatever
    // order they were ticked in. Nothing ticked gives an empty string, which readArchiveRecord()
    // refuses.
    return keywords.join(u',');
}

// False on a keyword this program does not know.
bool tickKeywords(const QString &keywords, PurgeSelection &selection)
{
    // An empty text has no parts, so it returns true with nothing ticked and the caller must check
    // for that. The match is exact: "Vouchers" or a keyword with a space beside it is unknown.
    // Kinds ticked before an unknown keyword stay ticked.
    for (const QString &keyword : keywords.split(u',', Qt::SkipEmptyParts)) {
        bool known = false;
        for (const CategoryInfo &info : categories()) {
            if (keyword == QLatin1String(info.keyword)) {
                selection.setTicked(info.category);
                known = true;
            }
        }
        if (!known)
            return false;
    }
    return true;
}

db::Error notAnArchive(const QString &file, const QString &why)
{
    // Both values go in with one arg() call, so a "%2" inside the file's name is not taken for a
    // placeholder.
    return db::Error(KirvePurge::tr("%1 is not an archive made by kirve-purge: %2").arg(file, why));
}

}  // namespace

ArchiveRecord newArchiveRecord(db::Transaction &source, const PurgeSelection &selection)
{
    // The values stand in the order of ArchiveRecord's fields; three of them are strings, so a
    // swap would still compile.
    return {selection, databaseFile(source),
            QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()),
            QDateTime::currentDateTimeUtc().toString(Qt::ISODate)};
}

void writeArchiveRecord(db::Connection &archive, const ArchiveRecord &record)
{
    db::Transaction transaction(archive);
    db::Query query(archive, transaction);
    query.setSql({QStringLiteral("create table %1 (").arg(QLatin1String(archiveRecordTable)),
                  QStringLiteral("    FORMAT integer not null,"), QStringLiteral("    NAM integer not null,"),
                  QStringLiteral("    KINDS varchar(200) character set UTF8 not null,"),
                  QStringLiteral("    SOURCE_DATABASE varchar(4000) character set UTF8 not null,"),
                  QStringLiteral("    MADE_BY varchar(200) character set UTF8 not null,"),
                  QStringLiteral("    MADE_AT varchar(40) character set UTF8 not null)")});
    query.open();
    // Firebird carries out the table's creation at commit, so the insert below can be prepared
    // only after this one.
    transaction.commit();
    query.setSql({QStringLiteral("insert into %1 (FORMAT, NAM, KINDS, SOURCE_DATABASE, MADE_BY, MADE_AT)")
                      .arg(QLatin1String(archiveRecordTable)),
                  QStringLiteral("values (:FORMAT, :NAM, :KINDS, :SOURCE_DATABASE, :MADE_BY, :MADE_AT)")});
    query.setParameter(QStringLiteral("FORMAT"), recordFormat);
    query.setParameter(QStringLiteral("NAM"), record.selection.year);
    query.setParameter(QStringLiteral("KINDS"), keywordsOf(record.selection));
    query.setParameter(QStringLiteral("SOURCE_DATABASE"), record.sourceDatabase);
    query.setParameter(QStringLiteral("MADE_BY"), record.madeBy);
    query.setParameter(QStringLiteral("MADE_AT"), record.madeAt);
    query.open();
    transaction.commit();
}

ArchiveRecord readArchiveRecord(db::Transaction &transaction, const QString &file)
{
    db::Query query(transaction.connection(), transaction);
    // Asked of the system tables first, so that a foreign database gets a clear refusal instead of
    // the server's error on an unknown table. The unquoted name in the create statement is stored
    // in capitals, as this literal has it.
    query.setSql({QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = '%1'")
                      .arg(QLatin1String(archiveRecordTable))});
    query.open();
    if (query.value(0).toLongLong() == 0)
        throw notAnArchive(file, KirvePurge::tr("it has no table %1").arg(QLatin1String(archiveRecordTable)));
    query.setSql({QStringLiteral("select FORMAT, NAM, KINDS, SOURCE_DATABASE, MADE_BY, MADE_AT from %1")
                      .arg(QLatin1String(archiveRecordTable))});
    query.open();
    if (query.eof())
        throw notAnArchive(file, KirvePurge::tr("its table %1 is empty").arg(QLatin1String(archiveRecordTable)));
    // Compared before the kinds are interpreted, so a record of another format is not reported as
    // having unknown kinds.
    if (query.value(0).toLongLong() != recordFormat) {
        throw db::Error(KirvePurge::tr("%1 was made by a kirve-purge that records archives in another way (format "
                                       "%2): put its year back with that program")
                            .arg(file, query.value(0).toString()));
    }
    ArchiveRecord record;
    record.selection.year = static_cast<qint32>(query.value(1).toLongLong());
    // The second test catches an empty KINDS, which tickKeywords() accepts.
    if (!tickKeywords(query.value(2).toString(), record.selection) || selectedTables(record.selection).isEmpty())
        throw notAnArchive(file, KirvePurge::tr("its kinds '%1' are not kinds of data").arg(query.value(2).toString()));
    record.sourceDatabase = query.value(3).toString();
    record.madeBy = query.value(4).toString();
    record.madeAt = query.value(5).toString();
    // Moves off the first row, so it comes after the last value is taken from it.
    if (query.next())
        throw notAnArchive(file, KirvePurge::tr("its table %1 holds more than one record")
                                     .arg(QLatin1String(archiveRecordTable)));
    return record;
}

QString databaseFile(db::Transaction &transaction)
{
    db::Query query(transaction.connection(), transaction);
    // MON$DATABASE has one row, for the attached database, so the value is read without a test for
    // the end.
    query.setSql({QStringLiteral("select trim(mon$database_name) from mon$database")});
    query.open();
    return query.value(0).toString();
}

}  // namespace kirve::purge
