#pragma once

#include <ibase.h>

#include <QtGlobal>

#include <memory>

namespace kirve::db {

class Connection;
class Query;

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

    void setReadOnly(bool readOnly);        // takes effect at the next start
    void setLockTimeout(unsigned seconds);  // lockTimeoutSeconds unless set; at the next start
    bool isActive() const;
    void start();     // no-op when active
    void commit();    // no-op when not active
    void rollback();  // no-op when not active
    // Its number on the server; starts the transaction when needed.
    qint64 id();

    Connection &connection() const;

private:
    friend class Connection;
    friend class Query;
    enum class Ending { Commit, Rollback };
    void end(Ending ending);
    isc_tr_handle *handle();  // starts the transaction when needed
    void forget() noexcept;   // the attachment went away under it: ended whatever the server says
    void connectionGone() noexcept;
    void closeCursors() noexcept;  // of the queries running in it, before it ends

    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace kirve::db
