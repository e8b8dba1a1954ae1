#pragma once

// Inside the database layer only: the status vector every client call fills.

#include "db/error.h"

#include <ibase.h>

namespace kirve::db {

class ClientLibrary;

// One call's status vector. check() throws Error, with the client's or server's text, codes and
// SQLSTATE, when the call failed, so no call is checked by hand.
class Status {
public:
    explicit Status(const ClientLibrary &client) noexcept : m_client(client) {}
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    operator ISC_STATUS *() { return m_vector; }

    // Throws when the vector holds an error; call it after each client call that filled it.
    void check();
    Error error() const;

private:
    const ClientLibrary &m_client;
    ISC_STATUS_ARRAY m_vector{};
};

}  // namespace kirve::db
