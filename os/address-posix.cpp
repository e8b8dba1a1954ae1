#include "os/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kirve::os {

bool isLoopbackAddress(const QString &host)
{
    const QByteArray text = host.toLatin1();
    // inet_aton takes every spelling a client's resolver does, "127.1" among them.
    in_addr ipv4{};
    if (::inet_aton(text.constData(), &ipv4) != 0) {
        const in_addr_t address = ntohl(ipv4.s_addr);
        return (address >> 24) == 127 || address == INADDR_ANY;  // 0.0.0.0 reaches this machine
    }
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, text.constData(), &ipv6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&ipv6) || IN6_IS_ADDR_UNSPECIFIED(&ipv6)
               || (IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127);
    return false;
}

}  // namespace kirve::os
