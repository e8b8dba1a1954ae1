#include "db/databaseproperties.h"

#include "db/servicemanager.h"

#include <functional>

namespace kirve::db {
namespace {

void changeProperties(ClientLibrary &client, const ConnectionSettings &login, const QString &database,
                      const std::function<void(ParameterBlock &)> &fill)
{
    ServiceManager service(client, login);
    ParameterBlock spb = ServiceManager::startBlock(isc_action_svc_properties);
    spb.add(isc_spb_dbname, service.nameText(database, "The database name"), "The database name");
    fill(spb);
    service.start(spb);
    service.readLinesToEnd([](const QByteArray &) {});
}

}  // namespace

void shutDownToOneAttachment(ClientLibrary &client, const ConnectionSettings &login, const QString &database)
{
    changeProperties(client, login, database, [](ParameterBlock &spb) {
        spb.addByte(isc_spb_prp_shutdown_mode, isc_spb_prp_sm_single);
        spb.add(isc_spb_prp_attachments_shutdown, qint32(0));
    });
}

void bringOnline(ClientLibrary &client, const ConnectionSettings &login, const QString &database)
{
    changeProperties(client, login, database,
                     [](ParameterBlock &spb) { spb.add(isc_spb_options, qint32(isc_spb_prp_db_online)); });
}

void setAccessMode(ClientLibrary &client, const ConnectionSettings &login, const QString &database, AccessMode mode)
{
    changeProperties(client, login, database, [mode](ParameterBlock &spb) {
        spb.addByte(isc_spb_prp_access_mode,
                    mode == AccessMode::ReadOnly ? isc_spb_prp_am_readonly : isc_spb_prp_am_readwrite);
    });
}

}  // namespace kirve::db
