#pragma once
// The kernel's neighbour (ARP) and IPv4 route tables, read from
// /proc/net/arp and /proc/net/route: no shell commands, no privileges.
// Addresses are host-order 32-bit values (10.0.0.1 == 0x0A000001).

#include <QString>

#include <optional>

namespace orlune {

// The hardware address of a complete ARP entry for `ip` in the given table
// text (the layout of /proc/net/arp), as the table writes it (lower-case
// hex, colon-separated); none when there is no complete entry.
std::optional<QString> arp_table_lookup(const QString &table_text, quint32 ip);
// The same on the live table.
std::optional<QString> arp_lookup(quint32 ip);

struct RouteHop {
    quint32 gateway = 0;      // 0: the destination is on the interface's own network
    QString interface_name;
};
// The best route for `ip` in the given table text (the layout of
// /proc/net/route): the longest matching prefix among routes that are up,
// the lowest metric among equals. None when no route matches.
std::optional<RouteHop> route_table_lookup(const QString &table_text, quint32 ip);
std::optional<RouteHop> route_lookup(quint32 ip);

// Dotted text of a host-order address.
QString ipv4_text(quint32 ip);

} // namespace orlune
