#pragma once

// What a purge may change beyond the rows it counts: the database's own rules that act when
// rows of a purged table are deleted.

#include <QString>
#include <QStringList>

#include <vector>

namespace kirve {

namespace db {
class Transaction;
}  // namespace db

struct SideEffect {
    enum class Kind {
        Trigger,     // an active trigger that fires on DELETE from the table
        ForeignKey,  // a foreign key whose ON DELETE rule changes rows of another table
    };
    Kind kind = Kind::Trigger;
    QString name;        // the trigger's or the foreign key's
    QString table;       // the purged table it acts on
    QString otherTable;  // a foreign key's table, whose rows it changes
    QString rule;        // a foreign key's ON DELETE rule: CASCADE, SET NULL or SET DEFAULT

    QString description() const;  // one line, in English
    friend bool operator==(const SideEffect &, const SideEffect &) = default;
};

// The side effects on `tables` (named as the database stores them), in the tables' order, read
// from the system tables in the given transaction (the purge's own, before it deletes).
std::vector<SideEffect> findSideEffects(db::Transaction &transaction, const QStringList &tables);

}  // namespace kirve
