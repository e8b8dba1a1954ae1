#include "backup/databasestate.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "text/kirvepurgetext.h"

#include <array>

namespace kirve::backup {
namespace {

struct HeaderSetting {
    const char *column;  // of MON$DATABASE; older engines lack some
    const char *name;    // for KirvePurge::tr
};

// What gbak carries from a database into its restore, or what a restore can be told.
constexpr std::array headerSettings{
    HeaderSetting{"MON$PAGE_SIZE", QT_TRANSLATE_NOOP("KirvePurge", "page size")},
    HeaderSetting{"MON$SQL_DIALECT", QT_TRANSLATE_NOOP("KirvePurge", "SQL dialect")},
    HeaderSetting{"MON$READ_ONLY", QT_TRANSLATE_NOOP("KirvePurge", "read-only mode")},
    HeaderSetting{"MON$FORCED_WRITES", QT_TRANSLATE_NOOP("KirvePurge", "forced writes")},
    HeaderSetting{"MON$RESERVE_SPACE", QT_TRANSLATE_NOOP("KirvePurge", "space reserved for row versions")},
    HeaderSetting{"MON$SWEEP_INTERVAL", QT_TRANSLATE_NOOP("KirvePurge", "sweep interval")},
    HeaderSetting{"MON$PAGE_BUFFERS", QT_TRANSLATE_NOOP("KirvePurge", "page buffers")},
    HeaderSetting{"MON$REPLICA_MODE", QT_TRANSLATE_NOOP("KirvePurge", "replica mode")},
};
constexpr const char *ownerSetting = QT_TRANSLATE_NOOP("KirvePurge", "owner");

QStringList monitoringColumns(db::Query &query)
{
    query.setSql({QStringLiteral(
        "select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = 'MON$DATABASE'")});
    QStringList columns;
    for (query.open(); !query.eof(); query.next())
        columns << query.value(0).toString();
    return columns;
}

void readHeader(db::Query &query, DatabaseState &state)
{
    const QStringList present = monitoringColumns(query);
    QStringList columns{QStringLiteral("MON$SHUTDOWN_MODE")};
    for (const HeaderSetting &setting : headerSettings) {
        if (present.contains(QLatin1String(setting.column)))
            columns << QLatin1String(setting.column);
    }
    query.setSql({QStringLiteral("select %1 from mon$database").arg(columns.join(u','))});
    query.open();
    state.shutdown = DatabaseState::Shutdown(qBound(0, query.value(0).toInt(), 3));
    for (int column = 1; column < columns.size(); ++column) {
        for (const HeaderSetting &setting : headerSettings) {
            if (columns.at(column) == QLatin1String(setting.column))
                state.header.insert(QLatin1String(setting.name), query.value(column).toString());
        }
        if (columns.at(column) == QLatin1String("MON$READ_ONLY"))
            state.readOnly = query.value(column).toLongLong() != 0;
    }
}

void readFiles(db::Query &query, DatabaseState &state)
{
    query.setSql({QStringLiteral("select trim(rdb$file_name), coalesce(rdb$shadow_number, 0) from rdb$files"),
                  QStringLiteral("order by rdb$shadow_number, rdb$file_sequence")});
    for (query.open(); !query.eof(); query.next()) {
        if (query.value(1).toLongLong() == 0)
            state.secondaryFiles << query.value(0).toString();
        else
            state.shadows << query.value(0).toString();
    }
}

}  // namespace

DatabaseState readDatabaseState(db::Connection &connection)
{
    DatabaseState state;
    db::Transaction transaction(connection);
    transaction.setReadOnly(true);
    db::Query query(connection, transaction);
    readHeader(query, state);
    readFiles(query, state);
    // The owner of RDB$DATABASE is the database's, in every version (MON$OWNER is 3.0's).
    query.setSql(
        {QStringLiteral("select trim(rdb$owner_name) from rdb$relations where rdb$relation_name = 'RDB$DATABASE'")});
    query.open();
    state.owner = query.eof() ? QString() : query.value(0).toString();
    state.header.insert(QLatin1String(ownerSetting), state.owner);
    transaction.commit();
    return state;
}

QString DatabaseState::headerDifference(const DatabaseState &other) const
{
    for (auto setting = header.begin(); setting != header.end(); ++setting) {
        const QString theirs = other.header.value(setting.key());
        if (theirs != setting.value()) {
            return KirvePurge::tr("its %1 is %2 where the database's is %3")
                .arg(KirvePurge::tr(setting.key().toUtf8().constData()), theirs, setting.value());
        }
    }
    return {};
}

QString shutdownWords(DatabaseState::Shutdown shutdown)
{
    switch (shutdown) {
    case DatabaseState::Shutdown::Online:
        return KirvePurge::tr("online");
    case DatabaseState::Shutdown::Multi:
        return KirvePurge::tr("maintenance: SYSDBA and its owner only");
    case DatabaseState::Shutdown::Single:
        return KirvePurge::tr("single-user maintenance");
    case DatabaseState::Shutdown::Full:
        break;
    }
    return KirvePurge::tr("full shutdown");
}

QString shutDownDatabaseNote(const QString &database, DatabaseState::Shutdown shutdown)
{
    return KirvePurge::tr("%1 is shut down (%2); gfix -online brings it back").arg(database, shutdownWords(shutdown));
}

}  // namespace kirve::backup
