#pragma once

// What a purge may change beyond the rows it counts: the database's own rules that act when
// rows of a purged table are deleted, the rules those set off in turn, and the database's
// triggers on the attachment and its transactions.

#include <QString>
#include <QStringList>

#include <vector>

namespace kirve::db {
class Transaction;
}  // namespace kirve::db

namespace kirve::purge {

// A table on the way from a purged table to one the purge reaches, and the foreign key rule by
// which it is reached from the table before (none for the purged table the way starts at).
struct ReachedTable {
    QString table;
    QString foreignKey;
    QString event;  // DELETE or UPDATE: what, done to the table before, sets the rule off
    QString rule;   // CASCADE, SET NULL or SET DEFAULT

    friend bool operator==(const ReachedTable &, const ReachedTable &) = default;
};

struct SideEffect {
    enum class Kind {
        Trigger,          // an active trigger that fires on DELETE from, UPDATE of or INSERT into the table
        ForeignKey,       // a foreign key whose ON DELETE or ON UPDATE rule changes rows of another table
        DatabaseTrigger,  // an active trigger on attaching, detaching or a transaction event
    };
    Kind kind = Kind::Trigger;
    QString name;        // the trigger's or the foreign key's
    QString table;       // the table whose deleted or updated rows set it off: purged, or reached
    QString otherTable;  // a foreign key's table, whose rows it changes
    QString event;       // DELETE, UPDATE or INSERT; a database trigger's: CONNECT, TRANSACTION COMMIT...
    QString rule;        // a foreign key's rule for that event: CASCADE, SET NULL or SET DEFAULT
    // How `table` is reached: from a purged table, through each foreign key rule, to `table`
    // itself. A single entry when `table` is purged; empty for a database trigger.
    std::vector<ReachedTable> path;

    // `path`, and for a foreign key the table whose rows it changes: the way to the rows it acts on.
    std::vector<ReachedTable> fullPath() const;
    // Whether `table` is reached through other tables' rules rather than purged itself.
    bool isReached() const { return path.size() > 1; }

    QString description() const;  // one line, in English
    friend bool operator==(const SideEffect &, const SideEffect &) = default;
};

// "A → B (ON DELETE CASCADE) → C (ON DELETE SET NULL)".
QString describePath(const std::vector<ReachedTable> &path);

// The side effects of deleting rows of `tables` (named as the database stores them), read from
// the system tables in the given transaction (the purge's own, before it deletes). Each is
// named once, at the first way that reaches it: in the tables' order, from each table its
// triggers then its foreign keys in name order, each key followed by what it reaches; then
// the database triggers, by event.
std::vector<SideEffect> findSideEffects(db::Transaction &transaction, const QStringList &tables);

// What inserting rows into `tables` sets off: each table's active triggers on INSERT, in the
// tables' order, then the database triggers. No foreign key rule acts on an insert: a key only
// checks that the row it refers to is there.
std::vector<SideEffect> findInsertSideEffects(db::Transaction &transaction, const QStringList &tables);

}  // namespace kirve::purge
