// What a purge of every kind sets off beyond the rows it counts, as findSideEffects names it, on
// copies of a sample database given a few rules with SQL. Embedded: no server needed.
#include "purge/purgeblock.h"
#include "purge/sideeffects.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kirve;

// Gives copies of one sample database extra tables, keys and triggers, then checks the exact list
// of descriptions findSideEffects returns when every category is ticked. The template is built
// once; for each data row the test copies it, runs the row's SQL on the copy, and only then
// attaches and asks. No purge is run, so the rules are found by reading the database and not by
// watching rows go. The lists are compared whole and in order, so the sample database must add no
// side effect of its own.
class TestSideEffects : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test finds the data for a test by the _data suffix, so this slot and the next have to be
    // renamed together.
    void namesWhatThePurgeSetsOff_data();
    void namesWhatThePurgeSetsOff();

private:
    // Holds the template and the numbered copies; the folder and all in it are removed when the
    // test object is destroyed.
    QTemporaryDir dir;
    // Set once in initTestCase and only copied from afterwards, so the SQL of one row cannot reach
    // another.
    QString templatePath;
    // Counts the data rows run so far. It is raised before use, so the first row works in copy1
    // and the second in copy2.
    int copies = 0;
};

namespace {

// Notes on the vouchers' headers, as a user may have added them: their rows go with the header's.
QString notesOnVouchers(const QString &onDelete, const QString &moreColumns = {})
{
    // The extra columns land directly after "ID_CTKT integer", so the text passed must start with
    // a comma, as ", constraint UQ_NOTE_CTKT unique (ID_CTKT)" does; left empty, the statement is
    // still valid. The other argument completes "on delete", for example "cascade" or "set null".
    // ID_CTKT is left nullable, which "set null" needs.
    return QStringLiteral("create table NOTE_CTKT (ID integer not null primary key, ID_CTKT integer%1, "
                          "constraint FK_NOTE_CTKT foreign key (ID_CTKT) references CTKT_H (ID) on delete %2)")
        .arg(moreColumns, onDelete);
}

// A target for triggers whose body writes a row. It has to stand before those triggers in a row's
// statements, because Firebird checks the table when it compiles the trigger. The test never reads
// it.
const QString effectLog = QStringLiteral("create table EFFECT_LOG (WHAT varchar(40))");

// The note expected for a key that leads straight from CTKT_H to the given table. It fits only a
// constraint named FK_ plus the table's name: CYCLE_A gives "foreign key FK_CYCLE_A of CYCLE_A".
// There is no "is reached by" part, since CTKT_H is itself purged and the key is the first step
// away from it.
QString cascadeFromVouchers(const QString &table)
{
    return QStringLiteral("foreign key FK_%1 of %1 changes its rows (ON DELETE CASCADE) when rows of CTKT_H are "
                          "deleted")
        .arg(table);
}

// The widest purge possible: each category that purge::categories() lists is ticked, so a category
// added there is covered without a change here. The order of the returned tables matters, because
// the expected notes follow it; CTKT_D comes before CTKT_H, for instance.
QStringList allTables()
{
    purge::PurgeSelection all;
    for (const purge::CategoryInfo &info : purge::categories())
        all.setTicked(info.category);
    return purge::selectedTables(all);
}

}  // namespace

// Runs once before the data rows. If a check fails here, Qt Test skips the rest of the class, so
// the rows need not test for a missing template.
void TestSideEffects::initTestCase()
{
    QVERIFY(dir.isValid());
    templatePath = dir.filePath("template/QEN.FDB");
    // One year with few rows is enough: the test compares rules of the schema, never row counts.
    const test::IsqlResult made = test::makeSampleDatabase(templatePath, {"--years", "2023", "--rows", "3"});
    QVERIFY2(made.ok, qPrintable(made.output));
}

// The expected order is part of each row. The notes go depth first: in "table reached two ways",
// FK_LINE_CTKT is followed by the trigger on NOTE_LINE before the next key of CTKT_H is named. A
// table's triggers come before the keys that lead on from it, and rules of the same kind on one
// table follow their names and not their creation: NOTE_ANY is expected before NOTE_STAMP, though
// it is created later.
void TestSideEffects::namesWhatThePurgeSetsOff_data()
{
    // Run in list order, so a table has to come before the keys and triggers that refer to it.
    QTest::addColumn<QStringList>("statements");
    // Full sentences are compared, so a change to the wording of description() has to be made here
    // too. The "is reached by" part appears only where the table is not itself purged at that step
    // and the key is not the first one out of a purged table.
    QTest::addColumn<QStringList>("notes");  // the descriptions, in order

    // NOTE_LINE has no key to CTKT_H, so it can only be found by going on from NOTE_CTKT. Deleting
    // a voucher header deletes its notes, and deleting those deletes their lines; the second note
    // therefore spells out the chain with the rule at each step.
    QTest::newRow("second-level cascade")
        << QStringList{notesOnVouchers("cascade"),
                       "create table NOTE_LINE (ID integer, ID_NOTE integer, constraint FK_NOTE_LINE foreign key "
                       "(ID_NOTE) references NOTE_CTKT (ID) on delete cascade)"}
        << QStringList{cascadeFromVouchers("NOTE_CTKT"),
                       "foreign key FK_NOTE_LINE of NOTE_LINE changes its rows (ON DELETE CASCADE) when rows of "
                       "NOTE_CTKT are deleted; NOTE_LINE is reached by CTKT_H → NOTE_CTKT (ON DELETE CASCADE) → "
                       "NOTE_LINE (ON DELETE CASCADE)"};

    // Deleted rows fire DELETE triggers only.
    QTest::newRow("DELETE trigger on a cascaded-to table")
        << QStringList{notesOnVouchers("cascade"), effectLog,
                       "create trigger NOTE_AUDIT for NOTE_CTKT after delete as begin "
                       "insert into EFFECT_LOG values ('note deleted'); end",
                       "create trigger NOTE_STAMP for NOTE_CTKT before update as begin end"}
        << QStringList{cascadeFromVouchers("NOTE_CTKT"),
                       "trigger NOTE_AUDIT runs on DELETE from NOTE_CTKT and may change other rows; NOTE_CTKT is "
                       "reached by CTKT_H → NOTE_CTKT (ON DELETE CASCADE)"};

    // Updated rows fire UPDATE triggers only; one on several actions fires on its UPDATE.
    QTest::newRow("UPDATE trigger on a SET NULL child")
        << QStringList{notesOnVouchers("set null"),
                       "create trigger NOTE_STAMP for NOTE_CTKT before update as begin end",
                       "create trigger NOTE_AUDIT for NOTE_CTKT after delete as begin end",
                       "create trigger NOTE_ANY for NOTE_CTKT after insert or update or delete as begin end"}
        << QStringList{"foreign key FK_NOTE_CTKT of NOTE_CTKT changes its rows (ON DELETE SET NULL) when rows of "
                       "CTKT_H are deleted",
                       "trigger NOTE_ANY runs on UPDATE of NOTE_CTKT and may change other rows; NOTE_CTKT is reached "
                       "by CTKT_H → NOTE_CTKT (ON DELETE SET NULL)",
                       "trigger NOTE_STAMP runs on UPDATE of NOTE_CTKT and may change other rows; NOTE_CTKT is "
                       "reached by CTKT_H → NOTE_CTKT (ON DELETE SET NULL)"};

    // The column set to null is a key other tables reference with ON UPDATE rules: those that
    // reference it follow, one referencing a column left alone does not.
    const QString onUpdateWay = "CTKT_H → NOTE_CTKT (ON DELETE SET NULL) → NOTE_COPY (ON UPDATE CASCADE)";
    // Traced: deleting a header sets NOTE_CTKT.ID_CTKT to null; that is an update of a referenced
    // key, so NOTE_COPY.CTKT follows by cascade; that column is referenced in turn, so NOTE_COPY2
    // changes too. NOTE_BY_ID references NOTE_CTKT.ID, which the null does not touch, so
    // FK_NOTE_BY_ID is absent from the notes. The unique constraints are there because a foreign
    // key may only reference a unique or primary key.
    QTest::newRow("SET NULL column referenced ON UPDATE")
        << QStringList{notesOnVouchers("set null", ", constraint UQ_NOTE_CTKT unique (ID_CTKT)"),
                       "create table NOTE_COPY (CTKT integer, constraint UQ_NOTE_COPY unique (CTKT), constraint "
                       "FK_NOTE_COPY foreign key (CTKT) references NOTE_CTKT (ID_CTKT) on update cascade)",
                       "create table NOTE_COPY2 (CTKT integer, constraint FK_NOTE_COPY2 foreign key (CTKT) "
                       "references NOTE_COPY (CTKT) on update set default)",
                       "create table NOTE_BY_ID (NOTE integer, constraint FK_NOTE_BY_ID foreign key (NOTE) "
                       "references NOTE_CTKT (ID) on update cascade)",
                       "create trigger NOTE_COPY_STAMP for NOTE_COPY before update as begin end"}
        << QStringList{"foreign key FK_NOTE_CTKT of NOTE_CTKT changes its rows (ON DELETE SET NULL) when rows of "
                       "CTKT_H are deleted",
                       "foreign key FK_NOTE_COPY of NOTE_COPY changes its rows (ON UPDATE CASCADE) when rows of "
                       "NOTE_CTKT are updated; NOTE_COPY is reached by "
                           + onUpdateWay,
                       "trigger NOTE_COPY_STAMP runs on UPDATE of NOTE_COPY and may change other rows; NOTE_COPY is "
                       "reached by "
                           + onUpdateWay,
                       "foreign key FK_NOTE_COPY2 of NOTE_COPY2 changes its rows (ON UPDATE SET DEFAULT) when rows of "
                       "NOTE_COPY are updated; NOTE_COPY2 is reached by "
                           + onUpdateWay + " → NOTE_COPY2 (ON UPDATE SET DEFAULT)"};

    // Named once, at the first way that reaches it.
    QTest::newRow("table reached two ways")
        << QStringList{notesOnVouchers("cascade"),
                       "create table NOTE_LINE (ID_CTKT integer, ID_NOTE integer, "
                       "constraint FK_LINE_CTKT foreign key (ID_CTKT) references CTKT_H (ID) on delete cascade, "
                       "constraint FK_NOTE_LINE foreign key (ID_NOTE) references NOTE_CTKT (ID) on delete cascade)",
                       "create trigger NOTE_LINE_AUDIT for NOTE_LINE after delete as begin end"}
        << QStringList{"foreign key FK_LINE_CTKT of NOTE_LINE changes its rows (ON DELETE CASCADE) when rows of "
                       "CTKT_H are deleted",
                       "trigger NOTE_LINE_AUDIT runs on DELETE from NOTE_LINE and may change other rows; NOTE_LINE "
                       "is reached by CTKT_H → NOTE_LINE (ON DELETE CASCADE)",
                       cascadeFromVouchers("NOTE_CTKT"),
                       "foreign key FK_NOTE_LINE of NOTE_LINE changes its rows (ON DELETE CASCADE) when rows of "
                       "NOTE_CTKT are deleted; NOTE_LINE is reached by CTKT_H → NOTE_CTKT (ON DELETE CASCADE) → "
                       "NOTE_LINE (ON DELETE CASCADE)"};

    // The way into CYCLE_B, shared by three of the notes below; the keys that lead on from CYCLE_B
    // add their own step to it.
    const QString intoB = "CTKT_H → CYCLE_A (ON DELETE CASCADE) → CYCLE_B (ON DELETE CASCADE)";
    // The way is CTKT_H to CYCLE_A to CYCLE_B, and from there back to CYCLE_A and to CYCLE_B
    // itself. Each of the four keys is named once, including the two that close a loop, but a
    // table already visited is not followed again; otherwise the search would not end.
    // FK_CYCLE_A_B is added by alter table because CYCLE_B does not exist yet when CYCLE_A is
    // created.
    QTest::newRow("cycle of cascades")
        << QStringList{"create table CYCLE_A (ID integer not null primary key, ID_CTKT integer, ID_B integer, "
                       "constraint FK_CYCLE_A foreign key (ID_CTKT) references CTKT_H (ID) on delete cascade)",
                       "create table CYCLE_B (ID integer not null primary key, ID_A integer, ID_PARENT integer, "
                       "constraint FK_CYCLE_B foreign key (ID_A) references CYCLE_A (ID) on delete cascade, "
                       "constraint FK_CYCLE_B_SELF foreign key (ID_PARENT) references CYCLE_B (ID) on delete cascade)",
                       "alter table CYCLE_A add constraint FK_CYCLE_A_B foreign key (ID_B) references CYCLE_B (ID) "
                       "on delete cascade"}
        << QStringList{cascadeFromVouchers("CYCLE_A"),
                       "foreign key FK_CYCLE_B of CYCLE_B changes its rows (ON DELETE CASCADE) when rows of CYCLE_A "
                       "are deleted; CYCLE_B is reached by "
                           + intoB,
                       "foreign key FK_CYCLE_A_B of CYCLE_A changes its rows (ON DELETE CASCADE) when rows of CYCLE_B "
                       "are deleted; CYCLE_A is reached by "
                           + intoB + " → CYCLE_A (ON DELETE CASCADE)",
                       "foreign key FK_CYCLE_B_SELF of CYCLE_B changes its rows (ON DELETE CASCADE) when rows of "
                       "CYCLE_B are deleted; CYCLE_B is reached by "
                           + intoB + " → CYCLE_B (ON DELETE CASCADE)"};

    // CTKT_D is purged before CTKT_H: its own trigger is named at its turn, and once.
    QTest::newRow("cycle back into a purged table")
        << QStringList{"create table CYCLE_A (ID integer not null primary key, ID_CTKT integer, "
                       "constraint FK_CYCLE_A foreign key (ID_CTKT) references CTKT_H (ID) on delete cascade)",
                       "alter table CTKT_D add ID_A integer",
                       "alter table CTKT_D add constraint FK_CTKT_D_A foreign key (ID_A) references CYCLE_A (ID) "
                       "on delete cascade",
                       "create trigger CTKT_D_AUDIT for CTKT_D after delete as begin end"}
        << QStringList{"trigger CTKT_D_AUDIT runs on DELETE from CTKT_D and may change other rows",
                       cascadeFromVouchers("CYCLE_A"),
                       "foreign key FK_CTKT_D_A of CTKT_D changes its rows (ON DELETE CASCADE) when rows of CYCLE_A "
                       "are deleted; CTKT_D is reached by CTKT_H → CYCLE_A (ON DELETE CASCADE) → CTKT_D "
                       "(ON DELETE CASCADE)"};

    // After the tables' rules, by event.
    QTest::newRow("ON TRANSACTION COMMIT, START and ROLLBACK")
        << QStringList{effectLog,
                       "create trigger AT_COMMIT on transaction commit as begin "
                       "insert into EFFECT_LOG values ('commit'); end",
                       "create trigger AT_ROLLBACK on transaction rollback as begin end",
                       "create trigger AT_START on transaction start as begin end",
                       "create trigger CDTK_AUDIT for CDTK after delete as begin end"}
        << QStringList{"trigger CDTK_AUDIT runs on DELETE from CDTK and may change other rows",
                       "database trigger AT_START runs ON TRANSACTION START and may change other rows",
                       "database trigger AT_COMMIT runs ON TRANSACTION COMMIT and may change other rows",
                       "database trigger AT_ROLLBACK runs ON TRANSACTION ROLLBACK and may change other rows"};

    // The purge attaches and detaches; it changes no metadata, so DDL triggers stay out.
    QTest::newRow("ON CONNECT and DISCONNECT")
        << QStringList{"create trigger AT_DISCONNECT on disconnect as begin end",
                       "create trigger AT_CONNECT on connect as begin end",
                       "create trigger AT_DDL before any ddl statement as begin end"}
        << QStringList{"database trigger AT_CONNECT runs ON CONNECT and may change other rows",
                       "database trigger AT_DISCONNECT runs ON DISCONNECT and may change other rows"};

    // Inactive triggers, insert triggers, and keys that change nothing on delete are left out,
    // and so is what lies beyond them; what is active beside them is named.
    QTest::newRow("inactive triggers and NO ACTION keys")
        << QStringList{notesOnVouchers("cascade"),
                       "create table NOTE_LINE (ID_NOTE integer, constraint FK_NOTE_LINE foreign key (ID_NOTE) "
                       "references NOTE_CTKT (ID))",
                       "create table NOTE_KEEP (ID_NOTE integer, constraint FK_NOTE_KEEP foreign key (ID_NOTE) "
                       "references NOTE_CTKT (ID) on delete no action on update cascade)",
                       "create trigger NOTE_LINE_AUDIT for NOTE_LINE after delete as begin end",
                       "create trigger NOTE_AUDIT for NOTE_CTKT after delete as begin end",
                       "create trigger NOTE_QUIET for NOTE_CTKT inactive after delete as begin end",
                       "create trigger NOTE_ON_INSERT for NOTE_CTKT before insert as begin end",
                       "create trigger AT_COMMIT on transaction commit as begin end",
                       "create trigger AT_COMMIT_OFF inactive on transaction commit as begin end"}
        << QStringList{cascadeFromVouchers("NOTE_CTKT"),
                       "trigger NOTE_AUDIT runs on DELETE from NOTE_CTKT and may change other rows; NOTE_CTKT is "
                       "reached by CTKT_H → NOTE_CTKT (ON DELETE CASCADE)",
                       "database trigger AT_COMMIT runs ON TRANSACTION COMMIT and may change other rows"};
}

void TestSideEffects::namesWhatThePurgeSetsOff()
{
    QFETCH(QStringList, statements);
    QFETCH(QStringList, notes);

    // A folder of its own for each row keeps the file name QEN.FDB the same while the copies stay
    // apart.
    const QString database =
        test::freshCopy(templatePath, dir.filePath(QStringLiteral("copy%1/QEN.FDB").arg(++copies)));
    // Done before the connection below is opened, so the search sees the row's tables, keys and
    // triggers already in place.
    test::executeStatements(database, false, statements);

    // Declared before the transaction, so it is destroyed after it: the transaction ends while its
    // connection still exists.
    db::Connection connection;
    test::attach(connection, database, false);
    db::Transaction transaction(connection);
    QStringList named;
    // Collects the notes in the order they are returned, without sorting, so that the comparison
    // below also checks the order.
    for (const purge::SideEffect &effect : purge::findSideEffects(transaction, allTables()))
        named << effect.description();
    // Equality of the whole lists catches a note too many as well as a missing one, which is how
    // the rows prove that inactive triggers and NO ACTION keys are left out.
    QCOMPARE(named, notes);
}

// No window is needed here, unlike in the window tests. The moc include that follows has to stay,
// because the Q_OBJECT class is defined in this .cpp and its meta-object code is compiled in
// through that line.
KIRVE_GUILESS_TEST_MAIN(TestSideEffects)
#include "tst_sideeffects.moc"
