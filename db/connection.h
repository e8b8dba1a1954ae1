#pragma once

// A thin RAII layer over the Firebird OO API: a connection (attachment), its transactions
// (transaction.h) and its queries (query.h). The client library is loaded at run time by path.
// Every failure is an Error (error.h) carrying the client's or server's formatted message and
// its codes.

#include "db/error.h"

#include <QString>

#include <memory>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace kirve::db {

class ClientLibrary;
class Query;
class Transaction;

// One database connection. Settings take effect at the next connect.
class Connection {
public:
    Connection();
    ~Connection();  // closes; never throws
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Empty server: the client opens the database itself (embedded engine).
    void setServer(const QString &server);
    QString server() const;
    void setDatabase(const QString &database);
    QString database() const;
    // Options by name; "ClientLibrary" is the path of the client library to load. Without it
    // the platform's default client for servers is used (see clientlibrary.h).
    void setOption(const QString &name, const QString &value);
    QString option(const QString &name) const;
    void setUserName(const QString &userName);
    QString userName() const;
    void setPassword(const QString &password);
    QString password() const;  // for other attachments of the same settings; never shown
    // Whether the database's own triggers (on connect, disconnect and transaction events) run
    // for this attachment; they do unless turned off, which only SYSDBA or the owner may do.
    void setDatabaseTriggers(bool run);
    bool databaseTriggers() const;

    // The client library the settings name, loaded: the "ClientLibrary" option or the
    // platform's client for servers. Throws Error when it does not load.
    ClientLibrary &loadClient() const;

    // "server:database", or the database alone when no server is set.
    QString connectionString() const;

    // Attaches with the settings above, character set UTF8. Throws Error and stays detached.
    void connect();
    // Commits every active transaction of this connection, then detaches. Nothing when detached.
    void close();
    bool isConnected() const;

    // The transactions bound to this connection, by index.
    int transactionCount() const;
    Transaction &transaction(int index) const;

    // Asks the server to cancel the statement running on this attachment. Safe to call from
    // another thread while a statement runs; does nothing once the attachment is being ended.
    void cancelOperation();

    Firebird::IAttachment *attachmentHandle() const;  // null when detached
    ClientLibrary &client() const;                    // valid once connected

private:
    friend class Transaction;
    friend class Query;
    // Runs work on this connection's handles. An error that says the attachment is gone lets
    // every handle go first, so that the next connect starts afresh instead of failing on a dead
    // attachment.
    template <typename Work>
    decltype(auto) guarded(Work &&work)
    {
        try {
            return work();
        } catch (const Error &error) {
            if (error.isConnectionLost())
                abandon();
            throw;
        }
    }
    void abandon() noexcept;  // lets every handle on the attachment go without asking the server

    // Transactions and queries tell their connection they exist, so that it can end them first.
    void add(Transaction *transaction);
    void remove(Transaction *transaction);
    void add(Query *query);
    void remove(Query *query);
    const std::vector<Query *> &queries() const;

    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve::db
