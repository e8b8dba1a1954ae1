#pragma once

// Inside the database layer only: the status every call of the client's interfaces takes.

#include "db/error.h"

#include <firebird/Interface.h>

namespace kirve::db {

class ClientLibrary;

// A client status that throws Error as soon as a call reports a failure. This is the OO
// API's status-wrapper pattern: every call clears the status first and checks it after, so
// no call is checked by hand.
class Status : public Firebird::BaseStatusWrapper<Status> {
public:
    explicit Status(const ClientLibrary &client);
    ~Status();
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    static void checkException(Status *status);

private:
    Error error() const;

    const ClientLibrary &m_client;
};

}  // namespace kirve::db
