#include "purge/sideeffects.h"

#include "db/query.h"
#include "db/transaction.h"

#include <QHash>

namespace kirve {
namespace {

// A table trigger's type holds its actions from bit 1 up, two bits each: 1 insert, 2 update,
// 3 delete (type 5 is BEFORE DELETE, 113 BEFORE INSERT OR UPDATE OR DELETE).
bool firesOnDelete(qint64 type)
{
    for (qint64 actions = (type + 1) >> 1; actions != 0; actions >>= 2) {
        if ((actions & 3) == 3)
            return true;
    }
    return false;
}

const QStringList activeTriggers{
    "select trim(rdb$trigger_name), trim(rdb$relation_name), rdb$trigger_type from rdb$triggers",
    "where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$trigger_inactive, 0) = 0",
    "and rdb$relation_name is not null",
    "order by rdb$trigger_sequence, rdb$trigger_name",
};

const QStringList changingForeignKeys{
    "select trim(rc.rdb$constraint_name), trim(parent.rdb$relation_name), trim(child.rdb$relation_name),",
    "  trim(rc.rdb$delete_rule)",
    "from rdb$ref_constraints rc",
    "join rdb$relation_constraints child on child.rdb$constraint_name = rc.rdb$constraint_name",
    "join rdb$relation_constraints parent on parent.rdb$constraint_name = rc.rdb$const_name_uq",
    "where rc.rdb$delete_rule in ('CASCADE', 'SET NULL', 'SET DEFAULT')",
    "order by rc.rdb$constraint_name",
};

}  // namespace

QString SideEffect::description() const
{
    if (kind == Kind::Trigger)
        return QStringLiteral("trigger %1 runs on DELETE from %2 and may change other rows").arg(name, table);
    return QStringLiteral("foreign key %1 of %2 changes its rows (ON DELETE %3) when rows of %4 are deleted")
        .arg(name, otherTable, rule, table);
}

std::vector<SideEffect> findSideEffects(db::Transaction &transaction, const QStringList &tables)
{
    db::Query query(transaction.connection(), transaction);
    QHash<QString, QList<SideEffect>> byTable;  // in the order read

    query.setSql(activeTriggers);
    for (query.open(); !query.eof(); query.next()) {
        if (firesOnDelete(query.value(2).toLongLong())) {
            SideEffect trigger{SideEffect::Kind::Trigger, query.value(0).toString(), query.value(1).toString(), {}, {}};
            byTable[trigger.table] << trigger;
        }
    }
    query.setSql(changingForeignKeys);
    for (query.open(); !query.eof(); query.next()) {
        SideEffect key{SideEffect::Kind::ForeignKey, query.value(0).toString(), query.value(1).toString(),
                       query.value(2).toString(), query.value(3).toString()};
        byTable[key.table] << key;
    }

    std::vector<SideEffect> effects;
    for (const QString &table : tables) {
        const QList<SideEffect> found = byTable.value(table);
        effects.insert(effects.end(), found.begin(), found.end());
    }
    return effects;
}

}  // namespace kirve
