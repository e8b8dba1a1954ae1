#include "os/address.h"

#include <winsock2.h>
#include <ws2tcpip.h>  // with mstcpip.h: the system's IPv4 parser, in ntdll

// Its IPv6 parser, as ip2string.h declares it.
extern "C" LONG NTAPI RtlIpv6StringToAddressW(PCWSTR text, PCWSTR *end, IN6_ADDR *address);

namespace kirve::os {

bool isLoopbackAddress(const QString &host)
{
    const std::wstring text = host.toStdWString();
    // Not strict: every spelling a client's resolver takes, "127.1" and "0x7f.1" among them.
    // Either parser must take the whole text, up to any NUL in it too.
    const PCWSTR textEnd = text.c_str() + text.size();
    LPWSTR ipv4End = nullptr;
    IN_ADDR ipv4{};
    if (RtlIpv4StringToAddressW(text.c_str(), FALSE, &ipv4End, &ipv4) == 0 && ipv4End == textEnd) {
        const UCHAR first = ipv4.S_un.S_un_b.s_b1;
        return first == 127 || ipv4.S_un.S_addr == 0;  // 0.0.0.0 reaches this machine
    }
    PCWSTR ipv6End = nullptr;
    IN6_ADDR ipv6{};
    if (RtlIpv6StringToAddressW(text.c_str(), &ipv6End, &ipv6) == 0 && ipv6End == textEnd)
        return IN6_IS_ADDR_LOOPBACK(&ipv6) || IN6_IS_ADDR_UNSPECIFIED(&ipv6)
               || (IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127);
    return false;
}

}  // namespace kirve::os
