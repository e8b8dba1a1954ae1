#include "db/error.h"

#include "db/clientlibrary.h"
#include "db/status.h"

#include <algorithm>
#include <initializer_list>

namespace kirve::db {

Error::Error(const QString &message, std::vector<std::intptr_t> codes, QString sqlState)
    : std::runtime_error(message.toStdString()), m_codes(std::move(codes)), m_sqlState(std::move(sqlState))
{
}

QString Error::message() const
{
    return QString::fromStdString(what());
}

bool Error::hasCode(std::intptr_t code) const
{
    return std::ranges::find(m_codes, code) != m_codes.end();
}

bool Error::isConnectionLost() const
{
    return std::ranges::any_of(std::initializer_list<std::intptr_t>{isc_network_error, isc_net_read_err,
                                                                     isc_net_write_err, isc_lost_db_connection,
                                                                     isc_conn_lost, isc_att_shutdown},
                               [this](std::intptr_t code) { return hasCode(code); });
}

Status::Status(const ClientLibrary &client)
    : BaseStatusWrapper(client.master()->getStatus()), m_client(client)
{
}

Status::~Status()
{
    status->dispose();
}

void Status::checkException(Status *status)
{
    if (status->dirty && (status->getState() & Firebird::IStatus::STATE_ERRORS))
        throw status->error();
}

Error Status::error() const
{
    // The text is formatted before anything can reuse the status.
    char buffer[8192];
    const unsigned length = m_client.util()->formatStatus(buffer, sizeof buffer, status);
    const QString text = QString::fromUtf8(buffer, std::min<qsizetype>(length, sizeof buffer - 1)).trimmed();

    std::vector<std::intptr_t> codes;
    const std::intptr_t *item = getErrors();
    while (*item != isc_arg_end) {
        if (item[0] == isc_arg_gds)
            codes.push_back(item[1]);
        item += item[0] == isc_arg_cstring ? 3 : 2;  // a counted string takes two slots
    }
    return Error(text, std::move(codes), m_client.sqlState(getErrors()));
}

}  // namespace kirve::db
