#include "db/servicemanager.h"

#include "db/clientlibrary.h"
#include "db/connectionsettings.h"
#include "db/status.h"
#include "os/textfile.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>

namespace kirve::db {
namespace {

// Several lines a call, as through a server each call is a round trip (measured: one line a
// call made a backup with progress 5% slower on loopback). A call waits until all of its lines
// have come or the service has ended, so the batch stays small enough for a progress line to
// keep up.
constexpr int linesPerQuery = 16;
// Under 64 KiB: the client sends the length in 16 bits, and 65536 made a query wait for ever.
constexpr int answerSize = 32 * 1024;
// For a file's data, as large as an answer can be: each query is a round trip through a server.
constexpr int dataAnswerSize = 65000;
// Data sent to a service goes in a query's sent items, whose length is 16 bits too.
constexpr qint64 largestSentData = 60000;

// Each query waits at most a second for the service, so that the caller is heard between them.
QByteArray waitASecond()
{
    return bytesOf({isc_info_svc_timeout, 4, 0, 1, 0, 0, 0, isc_info_end});
}

// An item's bytes with their two-byte length before them; `item` moves past them.
QByteArray countedBytes(const unsigned char *&item, const unsigned char *end)
{
    const qint64 length = end - item >= 2 ? infoNumber(item, 2) : -1;
    if (length < 0 || end - item - 2 < length)
        throw Error(QStringLiteral("The service's answer runs past its end"));
    const QByteArray bytes(reinterpret_cast<const char *>(item + 2), length);
    item += 2 + length;
    return bytes;
}

// The items of an answer, as (item, bytes) pairs; true in `cutShort` when the answer did not
// have room for all of it.
struct AnswerItem {
    unsigned char item;
    QByteArray bytes;
};

QList<AnswerItem> itemsOf(const QByteArray &answer, bool &cutShort)
{
    QList<AnswerItem> items;
    cutShort = false;
    const auto *item = reinterpret_cast<const unsigned char *>(answer.constData());
    const unsigned char *const end = item + answer.size();
    while (item < end && *item != isc_info_end) {
        if (*item == isc_info_truncated) {
            cutShort = true;
            break;
        }
        if (end - item < 3)
            throw Error(QStringLiteral("The service's answer ends inside item %1").arg(*item));
        const qint64 length = infoNumber(item + 1, 2);
        if (end - item - 3 < length)
            throw Error(QStringLiteral("The service's item %1 runs past its answer").arg(*item));
        items.append({*item, QByteArray(reinterpret_cast<const char *>(item + 3), length)});
        item += 3 + length;
    }
    return items;
}

}  // namespace

ServiceManager::ServiceManager(ClientLibrary &client, const ConnectionSettings &settings) : m_client(client)
{
    ParameterBlock spb(ParameterBlock::Kind::ServiceAttach, bytesOf({isc_spb_version, isc_spb_current_version}));
    if (client.majorVersion() >= 3)
        spb.add(isc_spb_utf8_filename);  // see nameText()
    if (!settings.userName.isEmpty())
        spb.add(isc_spb_user_name, settings.userName, "The user name");
    if (!settings.password.isEmpty())
        spb.add(isc_spb_password, settings.password, "The password");
    // "service_mgr" alone is the local one, which serves the embedded engine of this process.
    const QByteArray name = clientText(settings.server.isEmpty() ? QStringLiteral("service_mgr")
                                                                 : settings.server + QStringLiteral(":service_mgr"),
                                       "The server name");
    Status status(client);
    client.api().serviceAttach(status, 0, name.constData(), &m_service, spb.size(), spb.data());
    status.check();
}

ServiceManager::~ServiceManager()
{
    // After a failure the service repeats it here; the caller has heard it already.
    Status status(m_client);
    m_client.api().serviceDetach(status, &m_service);
}

ParameterBlock ServiceManager::startBlock(unsigned char action)
{
    return ParameterBlock(ParameterBlock::Kind::ServiceStart, bytesOf({action}));
}

void ServiceManager::start(const ParameterBlock &spb)
{
    Status status(m_client);
    m_client.api().serviceStart(status, &m_service, nullptr, spb.size(), spb.data());
    status.check();
}

QByteArray ServiceManager::nameText(const QString &name, const char *what) const
{
    const QByteArray utf8 = clientText(name, what);  // refuses a NUL, whichever the client
    if (m_client.majorVersion() >= 3)
        return utf8;
    bool fits = false;
    const QByteArray text = os::encodeSystemText(name, fits);
    if (!fits)
        throw Error(
            QStringLiteral("%1 has characters that this Firebird client cannot pass on").arg(QLatin1String(what)));
    return text;
}

void ServiceManager::askForProgress(ParameterBlock &spb, int interval)
{
    if (majorVersionOf(serverVersion()) >= 3)
        spb.add(isc_spb_verbint, qint32(interval));
    else
        spb.add(isc_spb_verbose);
}

QString ServiceManager::serverVersion()
{
    if (m_serverVersion.isEmpty())
        m_serverVersion = QString::fromLatin1(textAnswers(bytesOf({isc_info_svc_server_version})).at(0));
    return m_serverVersion;
}

QByteArray ServiceManager::query(const QByteArray &items, int size, const QByteArray &sent)
{
    QByteArray answer(size, '\0');
    Status status(m_client);
    m_client.api().serviceQuery(status, &m_service, nullptr, static_cast<unsigned short>(sent.size()), sent.constData(),
                                static_cast<unsigned short>(items.size()), items.constData(),
                                static_cast<unsigned short>(answer.size()), answer.data());
    status.check();
    return answer;
}

QList<QByteArray> ServiceManager::textAnswers(const QByteArray &items)
{
    bool cutShort = false;
    QList<QByteArray> texts;
    for (const AnswerItem &each : itemsOf(query(items, answerSize), cutShort))
        texts << each.bytes;
    if (cutShort || texts.size() != items.size())
        throw Error(QStringLiteral("The service did not answer every question asked"));
    return texts;
}

void ServiceManager::readLinesToEnd(const std::function<void(const QByteArray &line)> &heard)
{
    const QByteArray lineItems(linesPerQuery, char(isc_info_svc_line));
    for (;;) {
        bool cutShort = false;
        bool heardAny = false;
        for (const AnswerItem &each : itemsOf(query(lineItems, answerSize), cutShort)) {
            if (each.item != isc_info_svc_line)
                throw Error(QStringLiteral("The service answered with item %1, not a line of output").arg(each.item));
            if (!each.bytes.isEmpty()) {
                heardAny = true;
                heard(each.bytes);
            }
        }
        // No line also comes from an empty line: only the service says that it is done.
        if (!heardAny && !cutShort && !isRunning())
            return;
    }
}

bool ServiceManager::isRunning()
{
    const QByteArray answer = query(bytesOf({isc_info_svc_running}), 16);
    const auto *bytes = reinterpret_cast<const unsigned char *>(answer.constData());
    if (bytes[0] != isc_info_svc_running)
        throw Error(QStringLiteral("The service did not say whether it is running"));
    return infoNumber(bytes + 1, 4) != 0;
}

bool ServiceManager::canSendFiles()
{
    // Only a service that takes a file from the program knows the item that asks for it. An
    // older one refuses it (isc_wish_list), or leaves it out of the answer.
    QByteArray answer;
    try {
        answer = query(bytesOf({isc_info_svc_stdin}), 16);
    } catch (const Error &error) {
        if (error.hasCode(isc_wish_list))
            return false;
        throw;
    }
    return static_cast<unsigned char>(answer.at(0)) == isc_info_svc_stdin;
}

void ServiceManager::readDataToEnd(const std::function<void(const QByteArray &data)> &received)
{
    while (readData(received)) {
    }
}

bool ServiceManager::readData(const std::function<void(const QByteArray &data)> &received)
{
    const QByteArray answer = query(bytesOf({isc_info_svc_to_eof}), dataAnswerSize, waitASecond());
    bool more = false;
    const auto *item = reinterpret_cast<const unsigned char *>(answer.constData());
    const unsigned char *const end = item + answer.size();
    while (item < end && *item != isc_info_end) {
        switch (*item++) {
        case isc_info_svc_to_eof: {
            const QByteArray data = countedBytes(item, end);
            if (!data.isEmpty())
                received(data);
            more = more || !data.isEmpty();
            break;
        }
        case isc_info_svc_timeout:
        case isc_info_data_not_ready:
            more = true;  // nothing yet
            break;
        case isc_info_truncated:
            more = true;  // the answer was full: the rest comes with the next query
            item = end;
            break;
        default:
            throw Error(QStringLiteral("The service answered with item %1, not data").arg(item[-1]));
        }
    }
    return more;
}

ServiceManager::DataExchange ServiceManager::exchangeData(const std::optional<QByteArray> &data,
                                                          const std::function<void(const QByteArray &line)> &heard)
{
    QByteArray sent = waitASecond();
    if (data) {
        sent.chop(1);  // its isc_info_end goes after the data
        sent += bytesOf({isc_info_svc_line, static_cast<unsigned char>(data->size() & 0xff),
                         static_cast<unsigned char>(data->size() >> 8)})
                + *data + bytesOf({isc_info_end});
    }
    // Whether it runs is asked first: a service that has finished has said all its lines by then.
    const QByteArray answer =
        query(bytesOf({isc_info_svc_running, isc_info_svc_stdin, isc_info_svc_line}), answerSize, sent);
    DataExchange exchange;
    const auto *item = reinterpret_cast<const unsigned char *>(answer.constData());
    const unsigned char *const end = item + answer.size();
    while (item < end && *item != isc_info_end) {
        switch (*item++) {
        case isc_info_svc_running:
        case isc_info_svc_stdin: {
            if (end - item < 4)
                throw Error(QStringLiteral("The service's answer runs past its end"));
            const qint64 number = infoNumber(item, 4);
            if (item[-1] == isc_info_svc_running)
                exchange.running = number != 0;
            else
                exchange.wanted = std::min<qint64>(number, largestSentData);
            item += 4;
            break;
        }
        case isc_info_svc_line: {
            const QByteArray line = countedBytes(item, end);
            if (!line.isEmpty()) {
                exchange.said = true;
                if (heard)
                    heard(line);
            }
            break;
        }
        case isc_info_svc_timeout:
        case isc_info_data_not_ready:
            break;
        case isc_info_truncated:
            item = end;
            break;
        default:
            throw Error(QStringLiteral("The service answered with item %1").arg(item[-1]));
        }
    }
    return exchange;
}

BackupFeed::BackupFeed(ServiceManager &restore, std::function<void(const QByteArray &line)> heard)
    : m_restore(restore),
      m_heard(std::move(heard))
{}

ServiceManager::DataExchange BackupFeed::exchange(const std::optional<QByteArray> &data)
{
    const ServiceManager::DataExchange answer = m_restore.exchangeData(data, m_heard);
    m_wanted = answer.wanted;
    return answer;
}

void BackupFeed::send(QByteArray data, const std::function<bool()> &stillWanted)
{
    while (!data.isEmpty() && !m_restoreDone && stillWanted()) {
        if (m_wanted == 0) {
            // A restore that asks for nothing and says nothing, and has finished, is done.
            const ServiceManager::DataExchange asked = exchange(std::nullopt);
            m_restoreDone = asked.wanted == 0 && !asked.said && !asked.running;
            continue;
        }
        const qsizetype piece = std::min<qsizetype>(m_wanted, data.size());
        exchange(data.left(piece));
        data.remove(0, piece);
    }
}

void BackupFeed::end(const std::function<bool()> &stillWanted)
{
    // The end goes only to a restore that waits for more and has said all it had to say: one cut
    // short fails on it, and the answer that brings a failure is lost, with the lines in it.
    bool said = true;
    for (bool running = !m_restoreDone; running && stillWanted();) {
        const ServiceManager::DataExchange answer =
            exchange(m_wanted > 0 && !said ? std::optional(QByteArray()) : std::nullopt);
        said = answer.said;
        running = answer.running;
    }
}

int majorVersionOf(const QString &serverVersion)
{
    static const QRegularExpression version(QStringLiteral("-V(\\d+)\\.\\d+"));
    const QRegularExpressionMatch match = version.match(serverVersion);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace kirve::db
