#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kirve::db {

// A failure of the database layer: the client's or server's formatted message, and for
// failures the client or server reported, the error codes of its status vector and its
// SQLSTATE, so that a caller who must know which error it was asks for a code, not for words.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message, std::vector<std::intptr_t> codes = {}, QString sqlState = {});

    QString message() const;  // the text as the server or client formatted it
    // The status vector's error codes (isc_...), outermost first; empty for the layer's own errors.
    const std::vector<std::intptr_t> &codes() const { return m_codes; }
    bool hasCode(std::intptr_t code) const;
    QString sqlState() const { return m_sqlState; }  // five characters, or empty

    // The attachment is gone for good: the server went away or shut the attachment down.
    bool isConnectionLost() const;

    // For a failure to open a database (its client library included), the database as named to
    // the client ("server:path", or the path); empty for every other failure.
    QString unopenedDatabase() const { return m_unopenedDatabase; }
    void setUnopenedDatabase(const QString &database) { m_unopenedDatabase = database; }

private:
    std::vector<std::intptr_t> m_codes;
    QString m_sqlState;
    QString m_unopenedDatabase;
};

}  // namespace kirve::db
