#include "purge/sideeffects.h"

#include "db/query.h"
#include "db/transaction.h"
#include "text/kirvepurgetext.h"

#include <QHash>

#include <algorithm>

namespace kirve::purge {
namespace {

const QString insertEvent = QStringLiteral("INSERT");
const QString deleteEvent = QStringLiteral("DELETE");
const QString updateEvent = QStringLiteral("UPDATE");

// A table trigger's type holds its actions from bit 1 up, two bits each: 1 insert, 2 update,
// 3 delete (type 5 is BEFORE DELETE, 113 BEFORE INSERT OR UPDATE OR DELETE).
bool firesOn(qint64 type, const QString &event)
{
    const qint64 action = event == deleteEvent ? 3 : event == updateEvent ? 2 : 1;
    for (qint64 actions = (type + 1) >> 1; actions != 0; actions >>= 2) {
        if ((actions & 3) == action)
            return true;
    }
    return false;
}

// A database trigger's type is 8192 and its event: 0 connect ... 4 transaction rollback.
QString databaseEvent(qint64 type)
{
    static const QStringList events{QStringLiteral("CONNECT"), QStringLiteral("DISCONNECT"),
                                    QStringLiteral("TRANSACTION START"), QStringLiteral("TRANSACTION COMMIT"),
                                    QStringLiteral("TRANSACTION ROLLBACK")};
    return events.value(type - 8192);
}

bool changesRows(const QString &rule)
{
    return rule == QLatin1String("CASCADE") || rule == QLatin1String("SET NULL")
           || rule == QLatin1String("SET DEFAULT");
}

const QStringList activeTableTriggers{
    QStringLiteral("select trim(rdb$trigger_name), trim(rdb$relation_name), rdb$trigger_type from rdb$triggers"),
    QStringLiteral("where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$trigger_inactive, 0) = 0"),
    QStringLiteral("and rdb$relation_name is not null"),
    QStringLiteral("order by rdb$trigger_sequence, rdb$trigger_name"),
};

// Those on attaching, detaching and transactions: the purge sets them all off. DDL triggers
// (types from 16384 up) do not run, as the purge changes no metadata.
const QStringList activeDatabaseTriggers{
    QStringLiteral("select trim(rdb$trigger_name), rdb$trigger_type from rdb$triggers"),
    QStringLiteral("where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$trigger_inactive, 0) = 0"),
    QStringLiteral("and rdb$relation_name is null and rdb$trigger_type between 8192 and 8196"),
    QStringLiteral("order by rdb$trigger_type, rdb$trigger_sequence, rdb$trigger_name"),
};

// One row for each column of each key with a rule that changes rows, with the column it
// references, in the key's order.
const QStringList changingForeignKeyColumns{
    QStringLiteral(
        "select trim(rc.rdb$constraint_name), trim(parent.rdb$relation_name), trim(child.rdb$relation_name),"),
    QStringLiteral("  trim(rc.rdb$delete_rule), trim(rc.rdb$update_rule), trim(childColumn.rdb$field_name),"),
    QStringLiteral("  trim(parentColumn.rdb$field_name)"),
    QStringLiteral("from rdb$ref_constraints rc"),
    QStringLiteral("join rdb$relation_constraints child on child.rdb$constraint_name = rc.rdb$constraint_name"),
    QStringLiteral("join rdb$relation_constraints parent on parent.rdb$constraint_name = rc.rdb$const_name_uq"),
    QStringLiteral("join rdb$index_segments childColumn on childColumn.rdb$index_name = child.rdb$index_name"),
    QStringLiteral("join rdb$index_segments parentColumn on parentColumn.rdb$index_name = parent.rdb$index_name"),
    QStringLiteral("  and parentColumn.rdb$field_position = childColumn.rdb$field_position"),
    QStringLiteral("where rc.rdb$delete_rule in ('CASCADE', 'SET NULL', 'SET DEFAULT')"),
    QStringLiteral("or rc.rdb$update_rule in ('CASCADE', 'SET NULL', 'SET DEFAULT')"),
    QStringLiteral("order by rc.rdb$constraint_name, childColumn.rdb$field_position"),
};

struct TableTrigger {
    QString name;
    qint64 type = 0;
};

struct ForeignKey {
    QString name;
    QString child;           // the table holding the key, whose rows its rules change
    QString deleteRule;      // on deleting rows of the table it references
    QString updateRule;      // on changing the referenced columns
    QStringList columns;     // of the child: what its rules change
    QStringList referenced;  // of the referenced table, in the same order

    QString rule(const QString &event) const { return event == deleteEvent ? deleteRule : updateRule; }
};

// The rules that may act on a table's rows: its triggers, in firing order, and the foreign keys
// that reference it, in name order.
struct Rules {
    QHash<QString, QList<TableTrigger>> triggers;
    QHash<QString, QList<ForeignKey>> keysReferencing;
};

Rules readRules(db::Query &query)
{
    Rules rules;
    query.setSql(activeTableTriggers);
    for (query.open(); !query.eof(); query.next()) {
        rules.triggers[query.value(1).toString()]
            << TableTrigger{query.value(0).toString(), query.value(2).toLongLong()};
    }

    query.setSql(changingForeignKeyColumns);
    for (query.open(); !query.eof(); query.next()) {
        QList<ForeignKey> &keys = rules.keysReferencing[query.value(1).toString()];
        if (keys.isEmpty() || keys.last().name != query.value(0).toString()) {
            keys << ForeignKey{query.value(0).toString(),
                               query.value(2).toString(),
                               query.value(3).toString(),
                               query.value(4).toString(),
                               {},
                               {}};
        }
        keys.last().columns << query.value(5).toString();
        keys.last().referenced << query.value(6).toString();
    }
    return rules;
}

// Walks from the purged tables through every rule their deletion sets off. Each trigger and
// each key's rule is named once, so that the walk ends however the keys loop.
class Walk {
public:
    Walk(const Rules &rules, const QStringList &purged) : m_rules(rules), m_purged(purged) {}

    // Rows of the last table of `path` are deleted, or updated in `changed` columns.
    void follow(const std::vector<ReachedTable> &path, const QString &event, const QStringList &changed = {})
    {
        const QString &table = path.back().table;
        for (const TableTrigger &trigger : m_rules.triggers.value(table)) {
            if (firesOn(trigger.type, event))
                name({SideEffect::Kind::Trigger, trigger.name, table, {}, event, {}, path});
        }
        for (const ForeignKey &key : m_rules.keysReferencing.value(table)) {
            const QString rule = key.rule(event);
            if (!changesRows(rule))
                continue;
            // An update sets off only the keys that reference a column it changes.
            if (event == updateEvent
                && std::none_of(key.referenced.begin(), key.referenced.end(),
                                [&](const QString &column) { return changed.contains(column); }))
                continue;
            if (!name({SideEffect::Kind::ForeignKey, key.name, table, key.child, event, rule, path}))
                continue;
            std::vector<ReachedTable> further = path;
            further.push_back({key.child, key.name, event, rule});
            if (event == deleteEvent && rule == QLatin1String("CASCADE")) {
                // A purged table's own rules are named from it, at its turn.
                if (!m_purged.contains(key.child))
                    follow(further, deleteEvent);
            } else {
                follow(further, updateEvent, key.columns);  // the rule sets the key's columns
            }
        }
    }

    std::vector<SideEffect> takeEffects() { return std::move(m_effects); }

private:
    // False when already named.
    bool name(SideEffect effect)
    {
        const bool named = std::any_of(m_effects.begin(), m_effects.end(), [&](const SideEffect &other) {
            return other.kind == effect.kind && other.name == effect.name && other.event == effect.event;
        });
        if (!named)
            m_effects.push_back(std::move(effect));
        return !named;
    }

    const Rules &m_rules;
    const QStringList &m_purged;
    std::vector<SideEffect> m_effects;  // in the order named
};

void addDatabaseTriggers(db::Query &query, std::vector<SideEffect> &effects)
{
    query.setSql(activeDatabaseTriggers);
    for (query.open(); !query.eof(); query.next()) {
        effects.push_back({SideEffect::Kind::DatabaseTrigger,
                           query.value(0).toString(),
                           {},
                           {},
                           databaseEvent(query.value(1).toLongLong()),
                           {},
                           {}});
    }
}

}  // namespace

std::vector<ReachedTable> SideEffect::fullPath() const
{
    std::vector<ReachedTable> full = path;
    if (kind == Kind::ForeignKey)
        full.push_back({otherTable, name, event, rule});
    return full;
}

QString describePath(const std::vector<ReachedTable> &path)
{
    QStringList steps;
    for (const ReachedTable &step : path) {
        steps << (step.foreignKey.isEmpty() ? step.table
                                            : QStringLiteral("%1 (ON %2 %3)").arg(step.table, step.event, step.rule));
    }
    return steps.join(QStringLiteral(" → "));
}

QString SideEffect::description() const
{
    QString text;
    switch (kind) {
    case Kind::Trigger:
        text = (event == deleteEvent   ? KirvePurge::tr("trigger %1 runs on DELETE from %2 and may change other rows")
                : event == updateEvent ? KirvePurge::tr("trigger %1 runs on UPDATE of %2 and may change other rows")
                                       : KirvePurge::tr("trigger %1 runs on INSERT into %2 and may change other rows"))
                   .arg(name, table);
        break;
    case Kind::ForeignKey:
        text = (event == deleteEvent
                    ? KirvePurge::tr("foreign key %1 of %2 changes its rows (ON %3 %4) when rows of %5 are deleted")
                    : KirvePurge::tr("foreign key %1 of %2 changes its rows (ON %3 %4) when rows of %5 are updated"))
                   .arg(name, otherTable, event, rule, table);
        break;
    case Kind::DatabaseTrigger:
        return KirvePurge::tr("database trigger %1 runs ON %2 and may change other rows").arg(name, event);
    }
    if (isReached()) {
        const std::vector<ReachedTable> full = fullPath();
        text += KirvePurge::tr("; %1 is reached by %2").arg(full.back().table, describePath(full));
    }
    return text;
}

std::vector<SideEffect> findSideEffects(db::Transaction &transaction, const QStringList &tables)
{
    db::Query query(transaction.connection(), transaction);
    const Rules rules = readRules(query);

    Walk walk(rules, tables);
    for (const QString &table : tables)
        walk.follow({{table, {}, {}, {}}}, deleteEvent);

    std::vector<SideEffect> effects = walk.takeEffects();
    addDatabaseTriggers(query, effects);
    return effects;
}

std::vector<SideEffect> findInsertSideEffects(db::Transaction &transaction, const QStringList &tables)
{
    db::Query query(transaction.connection(), transaction);
    const Rules rules = readRules(query);
    std::vector<SideEffect> effects;
    for (const QString &table : tables) {
        for (const TableTrigger &trigger : rules.triggers.value(table)) {
            if (firesOn(trigger.type, insertEvent))
                effects.push_back({SideEffect::Kind::Trigger, trigger.name, table, {}, insertEvent, {}, {{table, {}, {}, {}}}});
        }
    }
    addDatabaseTriggers(query, effects);
    return effects;
}

}  // namespace kirve::purge
