#pragma once

// A thin RAII layer over the Firebird OO API: a connection (attachment), its transactions
// and a query. The client library is loaded at run time by path. Every failure is an Error
// carrying the client's or server's formatted message.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <vector>

namespace Firebird {
class IAttachment;
class IMaster;
class ITransaction;
}  // namespace Firebird

namespace kirve::db {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message);
    QString message() const;  // the text as the server or client formatted it
};

class ClientLibrary;
class Query;
class Status;  // a client status, used inside the layer only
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

    // "server:database", or the database alone when no server is set.
    QString connectionString() const;

    // Attaches with the settings above, character set UTF8. Throws Error and stays detached.
    void connect();
    void open() { connect(); }
    // Commits every active transaction of this connection, then detaches. Nothing when detached.
    void close();
    bool isConnected() const;

    // The transactions bound to this connection, by index.
    int transactionCount() const;
    Transaction &transaction(int index) const;

    // Asks the server to cancel the statement running on this attachment. Safe to call from
    // another thread or a signal-handling thread while a statement runs.
    void cancelOperation();

    Firebird::IAttachment *attachmentHandle() const;  // null when detached
    ClientLibrary &client() const;                    // valid while connected

private:
    friend class Transaction;
    friend class Query;
    // Throws the status as an Error; a lost attachment is let go first, so that the next
    // connect starts afresh instead of failing on a dead one.
    [[noreturn]] void fail(const Status &status);
    void abandon() noexcept;  // lets every handle on the attachment go without asking the server
    struct Private;
    std::unique_ptr<Private> d;
    std::vector<Transaction *> m_transactions;
};

// A read-committed transaction on one connection. It starts on first use (by a query) and
// waits at most lockTimeoutSeconds for rows another transaction holds, then fails with the
// server's lock-conflict error.
class Transaction {
public:
    static constexpr unsigned lockTimeoutSeconds = 10;

    explicit Transaction(Connection &connection);
    ~Transaction();  // rolls back if still active; never throws
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void setReadOnly(bool readOnly);  // takes effect at the next start
    void setLockTimeout(unsigned seconds);  // lockTimeoutSeconds unless set; at the next start
    bool isActive() const;
    void start();     // no-op when active
    void commit();    // no-op when not active
    void rollback();  // no-op when not active

    Connection &connection() const;
    Firebird::ITransaction *handle();  // starts the transaction when needed

private:
    friend class Connection;
    void forget() noexcept;  // the attachment went away under it
    void closeCursors() noexcept;  // of the queries running in it, before it ends
    struct Private;
    std::unique_ptr<Private> d;
};

// A statement with named client parameters (":name", see namedparams.h).
class Query {
public:
    Query(Connection &connection, Transaction &transaction);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void setSql(const QStringList &lines);  // unprepares; lines are joined by CR LF
    QStringList sql() const;

    void prepare();  // the server checks and prepares the statement
    bool isPrepared() const;
    // Binds every parameter of that name (case-insensitive) as a 32-bit integer.
    // Throws Error for an unknown name.
    void setParameter(const QString &name, qint32 value);

    // Executes (preparing first when needed); for a statement that returns rows, fetches the
    // first one. Starts the transaction when it is not active.
    void open();
    bool next();       // fetches the next row; false at the end
    bool eof() const;  // no current row
    int columnCount() const;
    QString columnName(int column) const;
    // Current row's value: null, qint64 for integers, QString for text.
    QVariant value(int column) const;
    void close();  // closes the cursor; the statement stays prepared

private:
    friend class Connection;
    friend class Transaction;
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve::db
