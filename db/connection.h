#pragma once

// A thin RAII layer over the Firebird client API: a connection (attachment), its transactions
// (transaction.h) and its queries (query.h). The client library is loaded at run time
// (clientlibrary.h). Every failure is an Error (error.h) carrying the client's or server's
// formatted message and its codes.

#include "db/connectionsettings.h"
#include "db/error.h"

#include <ibase.h>

#include <QString>

#include <memory>
#include <vector>

namespace kirve::db {

class ClientLibrary;
class Query;
class Transaction;

// One database connection. Its settings take effect at the next connect.
class Connection {
public:
    explicit Connection(ConnectionSettings settings = {});
    ~Connection();  // closes; never throws
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const ConnectionSettings &settings() const;
    void setSettings(const ConnectionSettings &settings);

    // Parts of the settings by the names the window's layout gives them. Empty server: the
    // client opens the database itself (embedded engine).
    void setServer(const QString &server);
    void setDatabase(const QString &database);
    // Options by name: "ClientLibrary" is the path of the client library to load; empty, the
    // platform's client for servers. Throws Error for any other name.
    void setOption(const QString &name, const QString &value);

    // Attaches with the settings, character set UTF8. Throws Error and stays detached.
    void connect();
    // Commits every active transaction of this connection, then detaches. Nothing when detached.
    void close();
    bool isConnected() const;
    // Deletes the database the connection is attached to, and detaches: for a database this
    // program made. Throws Error, and stays attached, when the server refuses; detached when the
    // connection was lost.
    void drop();
    // Makes a new, empty database in place of whatever file is at the settings' name, and
    // attaches to it: only for a file this program made and cannot open (a restore cut short by
    // a full disk), so that drop() can take it away. Throws Error and stays detached.
    void replaceWithEmpty();
    // The database's size on disk, in bytes: its pages.
    qint64 sizeInBytes();
    // The attachment's number on the server (CURRENT_CONNECTION): another attach, another number.
    qint64 attachmentId();

    // The transactions bound to this connection, by index.
    int transactionCount() const;
    Transaction &transaction(int index) const;

    // Asks the server to cancel the statement running on this attachment. Safe to call from
    // another thread while a statement runs; does nothing once the attachment is being ended.
    void cancelOperation();

    ClientLibrary &client() const;  // valid once connected

private:
    // Attaches to the database there, or makes an empty one in place of whatever file is there.
    enum class Attach { Existing, ReplacingWithEmpty };
    void attach(Attach how);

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
    void abandon() noexcept;  // ends every handle on the attachment, whatever the server says
    isc_db_handle *handle();  // the attachment's; throws Error when detached
    qint64 databaseInfoNumber(char item, const char *what);  // isc_database_info's answer for `item`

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
