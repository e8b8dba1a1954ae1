#include "db/error.h"

#include "db/clientlibrary.h"
#include "db/handles.h"
#include "db/status.h"
#include "text/kirvepurgetext.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace kirve::db {

Error::Error(const QString &message, std::vector<std::intptr_t> codes, QString sqlState)
    : std::runtime_error(message.toStdString()),
      m_codes(std::move(codes)),
      m_sqlState(std::move(sqlState))
{}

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
                                                                    isc_conn_lost, isc_att_shutdown, isc_shutdown},
                               [this](std::intptr_t code) { return hasCode(code); });
}

namespace {

// The numbers after a code in a status vector: isc_wrong_ods's on-disk structure versions, the
// file's (major, minor) and then the engine's.
std::vector<ISC_STATUS> numbersAfter(const ISC_STATUS *vector, ISC_STATUS code)
{
    std::vector<ISC_STATUS> numbers;
    bool after = false;
    for (const ISC_STATUS *item = vector; *item != isc_arg_end; item += item[0] == isc_arg_cstring ? 3 : 2) {
        if (item[0] == isc_arg_gds) {
            if (after)
                break;
            after = item[1] == code;
        } else if (after && item[0] == isc_arg_number) {
            numbers.push_back(item[1]);
        }
    }
    return numbers;
}

// What to do about a database file of another Firebird, in plain words: the engine only says
// which structures it found and supports.
QString wrongFirebirdAdvice(const ISC_STATUS *vector)
{
    const std::vector<ISC_STATUS> versions = numbersAfter(vector, isc_wrong_ods);
    if (versions.size() < 4)
        return {};
    return KirvePurge::tr("The database file was made by %1 Firebird (its on-disk structure is %2.%3; this Firebird "
                          "opens %4.%5): open it through the Firebird server or engine that made it.")
        .arg(versions[0] < versions[2] ? KirvePurge::tr("an older") : KirvePurge::tr("a newer"))
        .arg(versions[0])
        .arg(versions[1])
        .arg(versions[2])
        .arg(versions[3]);
}

}  // namespace

void Status::check()
{
    if (m_vector[0] == isc_arg_gds && m_vector[1] != 0)
        throw error();
}

Error Status::error() const
{
    const ClientApi &api = m_client.api();
    // The text as the client formats it, a line a message, before anything reuses the vector.
    QStringList lines;
    const ISC_STATUS *cursor = m_vector;
    char line[1024];
    while (api.interpret(line, sizeof line, &cursor) > 0)
        lines << fromClientText(QByteArray(line, qstrnlen(line, sizeof line)));
    QString text = lines.join(QStringLiteral("\n-")).trimmed();
    if (const QString advice = wrongFirebirdAdvice(m_vector); !advice.isEmpty())
        text += u'\n' + advice;

    std::vector<std::intptr_t> codes;
    for (const ISC_STATUS *item = m_vector; *item != isc_arg_end;) {
        if (item[0] == isc_arg_gds)
            codes.push_back(item[1]);
        item += item[0] == isc_arg_cstring ? 3 : 2;  // a counted string takes two slots
    }
    char state[FB_SQLSTATE_SIZE] = {};
    api.sqlState(state, m_vector);
    return Error(text, std::move(codes), QString::fromLatin1(state, qstrnlen(state, sizeof state)));
}

}  // namespace kirve::db
