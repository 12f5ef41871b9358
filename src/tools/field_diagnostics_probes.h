#pragma once
// Network facts about a device at an IPv4 address, for field diagnostics.
// No probe raises for a device that does not answer: the result says so.
// All may run on any thread, concurrently.

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

namespace orlune {

namespace fdiag {

// The two texts that stand for this computer (compared lower-cased).
QString LOOPBACK_HOST_1();   // "localhost"
QString LOOPBACK_HOST_2();   // "127.0.0.1"
bool is_loopback_host_text(const QString &ip);
// Given instead of a MAC address for this computer.
QString LOCALHOST_MAC();
// Vendor texts for no MAC at all and for a prefix the table does not know.
QString NO_MAC_VENDOR();
QString UNKNOWN_VENDOR();
// MAC prefix ("00:1D:9C", upper case) to vendor name.
const QHash<QString, QString> &OUI_VENDORS();

// The three scopes of classify_ip_scope; callers compare with them.
QString SCOPE_LOOPBACK();
QString SCOPE_PRIVATE();
QString SCOPE_PUBLIC();
// A next hop that is no gateway ("0.0.0.0").
QString NO_HOP();
// Asked for when the destination's own route names no gateway.
QString DEFAULT_DESTINATION();

// Error text of a handshake that ran out of time.
QString HANDSHAKE_TIMEOUT_TEXT();

// Socket error numbers the reports tell apart (the usual Winsock numbering).
constexpr int ERR_TIMED_OUT = 10060;
constexpr int ERR_REFUSED = 10061;
constexpr int ERR_HOST_UNREACHABLE = 10065;
constexpr int ERR_NET_UNREACHABLE = 10051;

// How long the link check and the route look-up wait for a host name to
// resolve.
constexpr double HOST_LOOKUP_TIMEOUT_S = 2.0;

} // namespace fdiag

// The MAC address of a device on a directly attached network, from the
// kernel's neighbour table (a datagram nudges the kernel to ask when it has
// no entry yet; the wait for the answer is bounded). LOCALHOST_MAC for an
// empty address or a loopback host text; none when nothing answered or the
// text is no IPv4 address.
std::optional<QString> resolve_mac_address(const QString &ip_str);

// Vendor of a MAC address by its first three bytes.
QString lookup_mac_vendor(const std::optional<QString> &mac_str);

// Reverse name of an address, waited for at most timeout_s. The look-up runs
// on a thread of its own that is never waited for again: a slow resolver
// delays the caller by timeout_s at most.
std::optional<QString> resolve_hostname(const QString &ip_str, double timeout_s = 0.25);

// The IPv4 address a host name resolves to, waited for at most timeout_s in
// the same way; an IPv4 text is returned as it is. None when the name does
// not resolve (in time) or has no IPv4 address.
std::optional<QString> resolve_host_address(const QString &host, double timeout_s);

struct HandshakeResult {
    bool connected = false;
    double latency = 0.0;                 // milliseconds, unrounded
    std::optional<QString> error_text;    // none on success
    std::optional<int> err_code;          // none on success; fdiag::ERR_* for the known failures
};
// Opens and closes one TCP connection, timed. Only IPv4 addresses are tried.
HandshakeResult probe_tcp_handshake(const QString &ip_str, int port, double timeout_s = 1.0);

// SCOPE_LOOPBACK, SCOPE_PRIVATE or SCOPE_PUBLIC for an address text; text
// that is no strict IPv4 or IPv6 address is public.
QString classify_ip_scope(const QString &ip_str);

// (gateway, local address) towards a destination: the local address the
// system would send from, and the next hop of the best route (or of the
// default destination's route when the destination's names none).
std::pair<std::optional<QString>, std::optional<QString>> get_routing_hop(const QString &dest_ip_str);

// Strict IPv4 text to its four octets; none for anything else.
std::optional<quint32> parse_ipv4_strict(const QString &text);

} // namespace orlune
