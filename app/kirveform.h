#pragma once

#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "location/connectionsetup.h"
#include "location/serverinfo.h"
#include "purge/purgeblock.h"

#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <mutex>

class QApplication;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kirve::purge {
class PurgeRun;
}  // namespace kirve::purge

namespace kirve {

class MessageSink;
class YearSpinBox;

// The program's one window: the year, the five kinds of data, Accept and Exit.
class KirveForm : public QWidget {
    Q_OBJECT

public:
    // Builds the controls only; formCreate() runs the start-up sequence.
    explicit KirveForm(MessageSink &messages, QWidget *parent = nullptr);

    // Start-up, once, before the window is shown: the program folder, the server file, the
    // connection, the year. The server file and the connection are looked for in the current
    // folder. A start-up failure is reported and asks for the program to end.
    void formCreate();

    // The ticked kinds and the year from the year box, read as Accept reads it: 0 when the box
    // does not hold a whole number.
    purge::PurgeSelection selection() const;

    // The folder of the running executable, with a trailing separator; set by formCreate().
    QString programFolder() const { return m_programFolder; }
    // Where the database is, as start-up read it.
    const location::ServerSettings &serverSettings() const { return m_serverSettings; }
    // The one database connection.
    db::Connection &connection() { return Cnn; }

    // Asked for during start-up: the program then ends without the window taking input.
    void requestTermination() { m_terminationRequested = true; }
    bool terminationRequested() const { return m_terminationRequested; }

    // Asked from outside the program (a stop signal), from any thread: ends the program as Exit
    // does, at once if start-up is still running. A purge under way is cancelled on the server
    // and rolled back first; one whose commit has begun completes.
    void stopFromOutside();

    // Accept: purges the chosen kinds for the chosen year.
    void sButton1Click();
    // Exit: closes the window, which ends the program.
    void sButton2Click();

private:
    purge::PurgeSelection selectionFor(qint32 year) const;  // the ticked kinds, and this year
    void takeProgramFolder();
    bool findDatabase();
    void connectDatabase();
    void showCurrentYear();
    void runHandler(void (KirveForm::*handler)());
    void setActiveRun(purge::PurgeRun *run);

    MessageSink &m_messages;
    QString m_programFolder;
    location::ServerSettings m_serverSettings;
    std::atomic<bool> m_terminationRequested = false;
    std::mutex m_activeRunMutex;
    purge::PurgeRun *m_activeRun = nullptr;  // the purge under way, for stopFromOutside()

    // The database objects and the controls keep the window's own names, so that this class
    // maps one to one onto the window's layout table; elsewhere they have plain names.
    db::Connection Cnn{location::accountingLogin()};  // the user name and password of the window's definition
    db::Transaction Trans{Cnn};
    db::Query qXoa{Cnn, Trans};

    QLabel *const sLabel1;
    YearSpinBox *const spnNam;
    std::array<QCheckBox *, purge::categoryCount> m_categoryBoxes{};  // indexed by Category
    QGroupBox *const sGroupBox1;
    QPushButton *const sButton1;
    QPushButton *const sButton2;
};

// Shows the form and runs the event loop until it closes, unless start-up has asked for the
// program to end: then it returns at once, the window never shown.
int runKirve(KirveForm &form, QApplication &application);

}  // namespace kirve
