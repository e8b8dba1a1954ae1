#pragma once

// Inside the database layer only: an attachment to a Firebird service manager, through which
// backups and restores run and a server says what it is.

#include "db/handles.h"

#include <ibase.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kirve::db {

class ClientLibrary;
struct ConnectionSettings;

class ServiceManager {
public:
    // The service manager of the settings' server, or with no server the local one, which serves
    // the embedded engine of this process. Throws Error when it cannot be attached.
    ServiceManager(ClientLibrary &client, const ConnectionSettings &settings);
    ~ServiceManager();  // detaches
    ServiceManager(const ServiceManager &) = delete;
    ServiceManager &operator=(const ServiceManager &) = delete;

    ClientLibrary &client() const { return m_client; }

    // A start block for `action` (isc_action_svc_...), to be filled and handed to start().
    static ParameterBlock startBlock(unsigned char action);
    // A file or database name for a start block, as this client sends names: UTF-8 from
    // Firebird 3 on, else the system's code page (throws Error when the name does not fit it).
    QByteArray nameText(const QString &name, const char *what) const;
    // Asks a backup or restore for a line of progress every `interval` records where the server
    // can (Firebird 3 on), else for every line gbak has.
    void askForProgress(ParameterBlock &spb, int interval);
    // What the server (or, embedded, the engine) says it is: "LI-V3.0.11.33637 Firebird 3.0".
    QString serverVersion();
    void start(const ParameterBlock &spb);

    // One query: `items` asked, the answer as it comes (items, each with a two-byte length),
    // `size` bytes at most. Throws Error when the service fails.
    QByteArray query(const QByteArray &items, int size, const QByteArray &sent = {});

    // The service's text answers to `items` (isc_info_svc_get_env, isc_info_svc_server_version
    // ...), in that order; an item the service does not know fails with its error.
    QList<QByteArray> textAnswers(const QByteArray &items);

    // Reads the service's output until it has finished, handing each line to `heard`. The
    // service's failure comes as the failure of a query.
    void readLinesToEnd(const std::function<void(const QByteArray &line)> &heard);

    bool isRunning();

    // Whether the service can send a file to this program (a backup to "stdout"): Firebird
    // 2.5.2 and later.
    bool canSendFiles();
    // Reads what a service sends (a backup to "stdout") until it has sent all of it, handing
    // each piece to `received` as it comes. The service's failure comes as the failure of a query.
    void readDataToEnd(const std::function<void(const QByteArray &data)> &received);
    // One read of that: false once the service has sent everything.
    bool readData(const std::function<void(const QByteArray &data)> &received);

    // For a service that reads a file from the program (a restore from "stdin"): sends it
    // `data`, an empty piece at the end of the file, when it asks for some, and says what it
    // asks for next and whether it still runs. Without data, only asks. Each line the service
    // says of its work meanwhile goes to `heard`. The service's failure comes as the failure of a
    // query. Every question to such a service asks what it wants: one that waits for data
    // refuses any other (isc_svc_no_stdin).
    struct DataExchange {
        qint64 wanted = 0;    // what it asks for next: 0, nothing for now
        bool said = false;    // it said a line
        bool running = true;  // asked before its lines are read: false once it has finished
    };
    DataExchange exchangeData(const std::optional<QByteArray> &data,
                              const std::function<void(const QByteArray &line)> &heard = {});

private:
    ClientLibrary &m_client;
    isc_svc_handle m_service = 0;
    QString m_serverVersion;
};

// Hands a restore that reads its backup from this program ("stdin") the backup as it comes.
class BackupFeed {
public:
    // Each line the restore says of its work goes to `heard`.
    BackupFeed(ServiceManager &restore, std::function<void(const QByteArray &line)> heard);

    // Gives the restore all of `data`, as it asks for it, or until it has read the backup's end:
    // gbak fills the last block of a backup past its end record, and the restore, done, never
    // asks for that filler. Before each exchange stillWanted() may stop it, or throw. The
    // restore's failure comes as the failure of a query.
    void send(QByteArray data, const std::function<bool()> &stillWanted);
    // Tells the restore that the backup has ended, as often as it asks for more, and hears it
    // out until it has finished, or until stillWanted() says no more.
    void end(const std::function<bool()> &stillWanted);

private:
    ServiceManager::DataExchange exchange(const std::optional<QByteArray> &data);

    ServiceManager &m_restore;
    std::function<void(const QByteArray &line)> m_heard;
    qint64 m_wanted = 0;  // what the restore asked for and has not had yet
    bool m_restoreDone = false;
};

// The version a server or engine reports of itself ("LI-V3.0.11.33637 Firebird 3.0"): its major
// number, 0 when it does not say.
int majorVersionOf(const QString &serverVersion);

}  // namespace kirve::db
