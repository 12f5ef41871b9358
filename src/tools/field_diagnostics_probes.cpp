/*
 * Gathers facts about a network address for diagnostics: its MAC and vendor, host name, TCP
 * reachability, scope, and the gateway and local address used to reach it. Text is parsed strictly
 * into numbers first, and the numeric form then drives the neighbour, route and block checks. Name
 * look-ups can block for long, so they go through bounded_lookup, which stops waiting after a time
 * limit. Expected failures come back as an empty optional, a fallback label or an error text, so
 * callers must check for them. The only data kept between calls is the constant vendor table.
 */
#include "tools/field_diagnostics_probes.h"

#include "core/scramble.h"
#include "platform/net_tables.h"

#include <QHostAddress>
#include <QHostInfo>

#include <functional>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace orlune {

namespace fdiag {

QString LOOPBACK_HOST_1() { return SL("localhost"); }
QString LOOPBACK_HOST_2() { return SL("127.0.0.1"); }
bool is_loopback_host_text(const QString &ip)
{
    const QString lower = ip.toLower();
    return lower == LOOPBACK_HOST_1() || lower == LOOPBACK_HOST_2();
}
// Doubles as a marker: resolve_mac_address returns it for empty or loopback input, and
// lookup_mac_vendor turns it into the "No MAC address" label.
QString LOCALHOST_MAC() { return SL("00:00:00:00:00:00"); }
QString NO_MAC_VENDOR() { return SL("No MAC address"); }
QString UNKNOWN_VENDOR() { return SL("Unknown vendor"); }
QString SCOPE_LOOPBACK() { return SL("Loopback"); }
QString SCOPE_PRIVATE() { return SL("Private LAN"); }
QString SCOPE_PUBLIC() { return SL("Public/WAN"); }
QString NO_HOP() { return SL("0.0.0.0"); }
QString DEFAULT_DESTINATION() { return SL("8.8.8.8"); }
QString HANDSHAKE_TIMEOUT_TEXT() { return SL("No answer to the TCP connection request (time-out)"); }

// The table is built once, on first use, and the language makes that initialisation thread-safe.
// Keys must be upper-case, colon-separated and eight characters long, because lookup_mac_vendor
// searches with exactly that form.
const QHash<QString, QString> &OUI_VENDORS()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto add = [&t](const QString &vendor, std::initializer_list<QString> prefixes) {
            for (const QString &p : prefixes)
                t.insert(p, vendor);
        };
        add(SL("Raspberry Pi"), {SL("B8:27:EB"), SL("DC:A6:32"), SL("E4:5F:01"), SL("28:CD:C1")});
        add(SL("Siemens"), {SL("00:0E:8C"), SL("00:1B:1B"), SL("08:00:06")});
        add(SL("Schneider Electric"), {SL("00:80:F4"), SL("00:00:54")});
        add(SL("Rockwell Automation"), {SL("00:00:BC"), SL("00:1D:9C"), SL("5C:88:16")});
        add(SL("Phoenix Contact"), {SL("00:A0:45")});
        add(SL("WAGO"), {SL("00:30:DE")});
        add(SL("Beckhoff"), {SL("00:01:05")});
        add(SL("Moxa"), {SL("00:90:E8")});
        add(SL("Advantech"), {SL("00:D0:C9")});
        add(SL("Hirschmann"), {SL("00:80:63")});
        add(SL("Omron"), {SL("00:00:0A")});
        add(SL("B&R Automation"), {SL("00:60:65")});
        add(SL("Lantronix"), {SL("00:80:A3"), SL("00:20:4A")});
        add(SL("Espressif"), {SL("24:0A:C4"), SL("30:AE:A4"), SL("24:6F:28"), SL("A4:CF:12")});
        add(SL("Microchip"), {SL("00:04:A3"), SL("D8:80:39")});
        add(SL("WIZnet"), {SL("00:08:DC")});
        add(SL("Cisco"), {SL("00:00:0C")});
        add(SL("VMware"), {SL("00:50:56"), SL("00:0C:29"), SL("00:05:69")});
        add(SL("VirtualBox"), {SL("08:00:27")});
        add(SL("QEMU/KVM"), {SL("52:54:00")});
        add(SL("TP-Link"), {SL("50:C7:BF"), SL("14:CC:20")});
        add(SL("Ubiquiti"), {SL("24:A4:3C"), SL("04:18:D6"), SL("80:2A:A8"), SL("68:72:51")});
        return t;
    }();
    return table;
}

} // namespace fdiag

using namespace fdiag;

namespace {

// Host-order IPv4 from a strict dotted text.
std::optional<quint32> ipv4_value(const QString &text)
{
    return parse_ipv4_strict(text);
}

// Asks the kernel to resolve the neighbour: a datagram to the discard port
// makes it send an ARP request when it has no entry yet.
void nudge_neighbour(quint32 ip)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9);
    addr.sin_addr.s_addr = htonl(ip);
    // The result of the send is ignored, since the datagram matters only for the ARP request it
    // triggers. resolve_mac_address learns the outcome by polling the table.
    const char byte = 0;
    (void)::sendto(fd, &byte, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    ::close(fd);
}

// With these values the caller polls about 20 times at most before it gives up.
constexpr int ARP_WAIT_MS = 500;
constexpr int ARP_POLL_MS = 25;

} // namespace

std::optional<quint32> parse_ipv4_strict(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &p : parts) {
        // An empty part catches "1..2.3", and the three-digit limit means toUInt below cannot
        // overflow.
        if (p.isEmpty() || p.size() > 3)
            return std::nullopt;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        // A leading zero is refused because some parsers read "010" as octal 8. A single "0" is
        // still accepted.
        if (p.size() > 1 && p[0] == QLatin1Char('0'))
            return std::nullopt;
        const uint octet = p.toUInt();
        if (octet > 255)
            return std::nullopt;
        value = (value << 8) | octet;
    }
    return value;
}

std::optional<QString> resolve_mac_address(const QString &ip_str)
{
    if (ip_str.isEmpty() || is_loopback_host_text(ip_str))
        return LOCALHOST_MAC();
    try {
        const auto ip = ipv4_value(ip_str);
        if (!ip)
            return std::nullopt;
        // The table is asked first, so a neighbour that is already known costs neither traffic nor
        // waiting.
        if (auto mac = arp_lookup(*ip))
            return mac;
        // Only a neighbour on a directly attached network answers ARP; a
        // loopback address or one behind a router never will.
        if ((*ip >> 24) == 127)
            return std::nullopt;
        const auto hop = route_lookup(*ip);
        if (!hop || hop->gateway != 0 || hop->interface_name == SL("lo"))
            return std::nullopt;
        nudge_neighbour(*ip);
        // The steady clock keeps the wait correct if the system time is changed. Each round sleeps
        // before it looks, because the reply needs a moment to arrive.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ARP_WAIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ARP_POLL_MS));
            if (auto mac = arp_lookup(*ip))
                return mac;
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QString lookup_mac_vendor(const std::optional<QString> &mac_str)
{
    if (!mac_str || mac_str->isEmpty() || *mac_str == LOCALHOST_MAC())
        return NO_MAC_VENDOR();
    // For "b8:27:eb:12:34:56" the first eight characters become "B8:27:EB", which the table lists
    // as Raspberry Pi.
    const QString prefix = mac_str->left(8).toUpper();
    return OUI_VENDORS().value(prefix, UNKNOWN_VENDOR());
}

namespace {

// Runs a name look-up on a thread of its own and waits for it at most
// timeout_s. The result slot is shared by the caller and the thread, so a
// late answer lands in memory that still exists and is simply never read.
std::optional<QString> bounded_lookup(std::function<std::optional<QString>()> lookup, double timeout_s)
{
    // done is kept apart from answer because an empty answer is a valid result and must not look
    // like one that is still pending.
    struct Slot {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::optional<QString> answer;
    };
    auto slot = std::make_shared<Slot>();
    // A blocking look-up cannot be cancelled, and joining the thread would make the caller wait
    // past its limit. The thread is therefore detached and lives until the look-up returns,
    // holding its own reference to the slot.
    std::thread([slot, lookup = std::move(lookup)] {
        std::optional<QString> answer;
        // An exception that left the thread function would terminate the whole process, so it is
        // turned into an empty answer.
        try {
            answer = lookup();
        } catch (...) {
            answer.reset();
        }
        // The mutex is taken only after the look-up has finished. Held during it, it would keep
        // wait_for from returning at the time limit, since the wait must reacquire the mutex
        // first.
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->answer = answer;
        slot->done = true;
        slot->cv.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(slot->mutex);
    // A zero or negative time-out becomes zero, so the caller checks once and does not wait.
    const auto wait = std::chrono::duration<double>(timeout_s > 0 ? timeout_s : 0.0);
    // The predicate guards against spurious wake-ups and against an answer that was stored before
    // the wait began.
    slot->cv.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(wait), [&] { return slot->done; });
    return slot->done ? slot->answer : std::nullopt;
}

} // namespace

std::optional<QString> resolve_hostname(const QString &ip_str, double timeout_s)
{
    if (ip_str.isEmpty())
        return std::nullopt;
    // The lambda takes its own copy because it may still be running after this function has
    // returned and the caller's string is gone.
    const QString ip = ip_str;
    return bounded_lookup(
        [ip]() -> std::optional<QString> {
            const QHostInfo info = QHostInfo::fromName(ip);
            // A failed reverse look-up leaves the address itself as the name.
            if (info.error() == QHostInfo::NoError && !info.hostName().isEmpty() && info.hostName() != ip)
                return info.hostName();
            return std::nullopt;
        },
        timeout_s);
}

std::optional<QString> resolve_host_address(const QString &host, double timeout_s)
{
    const QString name = host.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // A literal address is returned at once, without starting a thread.
    if (parse_ipv4_strict(name))
        return name;
    return bounded_lookup(
        [name]() -> std::optional<QString> {
            const QHostInfo info = QHostInfo::fromName(name);
            if (info.error() != QHostInfo::NoError)
                return std::nullopt;
            // The first IPv4 address in the resolver's order wins. A host with only IPv6 addresses
            // gives an empty result, like a failed look-up.
            for (const QHostAddress &a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol)
                    return a.toString();
            return std::nullopt;
        },
        timeout_s);
}

HandshakeResult probe_tcp_handshake(const QString &ip_str, int port, double timeout_s)
{
    HandshakeResult result;
    const auto t0 = std::chrono::steady_clock::now();
    const auto elapsed_ms = [&t0] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    // Literal addresses only: a host name would need a resolver wait that no
    // time-out here bounds.
    const QHostAddress address(ip_str);
    // The range check must come before the cast to quint16 below, where a port such as 65616 would
    // wrap round to 80.
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol || port < 0 || port > 65535) {
        result.latency = elapsed_ms();
        result.error_text = SL("Not an IPv4 address and port: %1:%2").arg(ip_str, QString::number(port));
        return result;
    }

    QTcpSocket socket;
    socket.connectToHost(address, static_cast<quint16>(port));
    // The limit is given in seconds and Qt takes whole milliseconds, so 2.5 becomes 2500.
    const bool connected = socket.waitForConnected(static_cast<int>(timeout_s * 1000.0));
    // Latency is taken right after the wait, for failures as well as successes, so that neither
    // the error handling nor closing the socket counts towards it.
    result.latency = elapsed_ms();
    if (connected) {
        result.connected = true;
    } else {
        switch (socket.error()) {
        case QAbstractSocket::SocketTimeoutError:
            result.error_text = HANDSHAKE_TIMEOUT_TEXT();
            result.err_code = ERR_TIMED_OUT;
            break;
        case QAbstractSocket::ConnectionRefusedError:
            result.error_text = socket.errorString();
            result.err_code = ERR_REFUSED;
            break;
        case QAbstractSocket::NetworkError:
            // Qt reports host and network unreachable alike; its text tells them apart.
            result.error_text = socket.errorString();
            result.err_code = socket.errorString().contains(SL("etwork unreachable"), Qt::CaseInsensitive)
                                  ? ERR_NET_UNREACHABLE
                                  : ERR_HOST_UNREACHABLE;
            break;
        // Other errors keep Qt's text and get no code here, which lets the state check below still
        // recognise a time-out.
        default:
            result.error_text = socket.errorString();
            break;
        }
        if (socket.state() != QAbstractSocket::UnconnectedState && !result.err_code) {
            // Still connecting when the wait ended: that is a time-out too.
            result.error_text = HANDSHAKE_TIMEOUT_TEXT();
            result.err_code = ERR_TIMED_OUT;
        }
    }
    // abort drops the connection at once instead of waiting for an orderly close, whatever state
    // the attempt reached.
    socket.abort();
    return result;
}

namespace {

using Ipv6 = std::array<quint8, 16>;

// RFC 4291 2.2 text form, optional embedded IPv4 tail and %zone.
std::optional<Ipv6> parse_ipv6_strict(QString text)
{
    // A zone must be non-empty and is then dropped, since it does not affect the address bytes:
    // "fe80::1%eth0" is parsed as "fe80::1".
    const qsizetype pct = text.indexOf(QLatin1Char('%'));
    if (pct >= 0) {
        const QString zone = text.mid(pct + 1);
        if (zone.isEmpty() || zone.contains(QLatin1Char('%')))
            return std::nullopt;
        text = text.left(pct);
    }
    if (text.isEmpty())
        return std::nullopt;

    std::optional<quint32> v4_tail;
    const qsizetype last_colon = text.lastIndexOf(QLatin1Char(':'));
    if (last_colon < 0)
        return std::nullopt;
    if (text.indexOf(QLatin1Char('.'), last_colon) >= 0) {
        v4_tail = parse_ipv4_strict(text.mid(last_colon + 1));
        if (!v4_tail)
            return std::nullopt;
        // Keep the colon so the groups split alike; mark the tail as two groups.
        text = text.left(last_colon + 1) + QStringLiteral("0:0");
    }

    // Only one "::" is allowed, as two would leave the length of each gap open. Searching again
    // from dbl + 1 also refuses ":::".
    const qsizetype dbl = text.indexOf(QStringLiteral("::"));
    if (dbl >= 0 && text.indexOf(QStringLiteral("::"), dbl + 1) >= 0)
        return std::nullopt;

    const auto parse_groups = [](const QString &part, QList<quint16> &out) -> bool {
        // An empty part is the bare side of a "::", as on the left of "::1". A stray single colon
        // yields an empty group instead, which is refused below.
        if (part.isEmpty())
            return true;
        for (const QString &g : part.split(QLatin1Char(':'))) {
            if (g.isEmpty() || g.size() > 4)
                return false;
            bool ok = false;
            // Each character is checked because toUInt alone would also accept a sign or a "0x"
            // prefix.
            for (const QChar c : g)
                if (!isxdigit(c.toLatin1()) || c.unicode() > 127)
                    return false;
            const uint v = g.toUInt(&ok, 16);
            if (!ok)
                return false;
            out << static_cast<quint16>(v);
        }
        return true;
    };

    QList<quint16> head, tail;
    if (dbl >= 0) {
        if (!parse_groups(text.left(dbl), head) || !parse_groups(text.mid(dbl + 2), tail))
            return std::nullopt;
        // At most seven written groups may surround "::", so that it stands for at least one zero
        // group.
        if (head.size() + tail.size() > 7)
            return std::nullopt;
    } else {
        if (!parse_groups(text, head) || head.size() != 8)
            return std::nullopt;
    }
    QList<quint16> groups = head;
    if (dbl >= 0) {
        // For "fe80::1" the head and tail hold one group each, so six zero groups go between them.
        while (groups.size() + tail.size() < 8)
            groups << 0;
        groups += tail;
    }
    if (v4_tail) {
        groups[6] = static_cast<quint16>(*v4_tail >> 16);
        groups[7] = static_cast<quint16>(*v4_tail & 0xFFFF);
    }
    Ipv6 out{};
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<quint8>(groups[i] >> 8);
        out[2 * i + 1] = static_cast<quint8>(groups[i] & 0xFF);
    }
    return out;
}

bool in_v4_block(quint32 ip, quint32 net, int prefix)
{
    const quint32 mask = prefix == 0 ? 0u : (0xFFFFFFFFu << (32 - prefix));
    return (ip & mask) == (net & mask);
}

bool ipv4_private(quint32 ip)
{
    struct Block {
        quint32 net;
        int prefix;
    };
    static constexpr Block blocks[] = {
        {0x00000000u, 8},  {0x0A000000u, 8},  {0x7F000000u, 8},  {0xA9FE0000u, 16}, {0xAC100000u, 12},
        {0xC0000000u, 29}, {0xC00000AAu, 31}, {0xC0000200u, 24}, {0xC0A80000u, 16}, {0xC6120000u, 15},
        {0xC6336400u, 24}, {0xCB007100u, 24}, {0xF0000000u, 4},  {0xFFFFFFFFu, 32},
    };
    for (const Block &b : blocks)
        if (in_v4_block(ip, b.net, b.prefix))
            return true;
    return false;
}

bool in_v6_block(const Ipv6 &a, const Ipv6 &net, int prefix)
{
    // Bits are counted from the most significant end, so bit 9 is mask 0x40 in byte 1. The prefix
    // must not exceed 128, the number of bits in the array.
    for (int bit = 0; bit < prefix; ++bit) {
        const int byte = bit / 8;
        const int mask = 0x80 >> (bit % 8);
        if ((a[byte] & mask) != (net[byte] & mask))
            return false;
    }
    return true;
}

// Builds an address from its first groups and leaves the rest zero: {0x2001, 0x0db8} gives bytes
// 20 01 0d b8 and twelve zeros. More than eight groups would write past the array.
Ipv6 v6(std::initializer_list<quint16> leading)
{
    Ipv6 out{};
    int i = 0;
    for (quint16 g : leading) {
        out[2 * i] = static_cast<quint8>(g >> 8);
        out[2 * i + 1] = static_cast<quint8>(g & 0xFF);
        ++i;
    }
    return out;
}

} // namespace

QString classify_ip_scope(const QString &ip_str)
{
    if (ip_str.isEmpty() || is_loopback_host_text(ip_str))
        return SCOPE_LOOPBACK();
    try {
        if (const auto v4 = parse_ipv4_strict(ip_str)) {
            if ((*v4 >> 24) == 127)
                return SCOPE_LOOPBACK();
            return ipv4_private(*v4) ? SCOPE_PRIVATE() : SCOPE_PUBLIC();
        }
        // Text that is neither kind of address, a host name for instance, is reported as public.
        const auto a = parse_ipv6_strict(ip_str);
        if (!a)
            return SCOPE_PUBLIC();
        Ipv6 loop{};
        loop[15] = 1;
        if (*a == loop)
            return SCOPE_LOOPBACK();
        // IPv4-mapped: judged by the embedded address.
        if (in_v6_block(*a, v6({0, 0, 0, 0, 0, 0xFFFF}), 96)) {
            const quint32 ip = (quint32((*a)[12]) << 24) | (quint32((*a)[13]) << 16) | (quint32((*a)[14]) << 8) | (*a)[15];
            return ipv4_private(ip) ? SCOPE_PRIVATE() : SCOPE_PUBLIC();
        }
        struct Block {
            Ipv6 net;
            int prefix;
        };
        // Any match gives the same label, so overlapping entries and their order make no
        // difference. The fc00 entry with prefix 7 also covers fd12::1, because 0xfd and 0xfc
        // differ only in the eighth bit.
        const Block blocks[] = {
            {loop, 128},
            {Ipv6{}, 128},
            {v6({0x0100}), 64},
            {v6({0x2001}), 23},
            {v6({0x2001, 0x0002}), 48},
            {v6({0x2001, 0x0db8}), 32},
            {v6({0x2001, 0x0010}), 28},
            {v6({0xfc00}), 7},
            {v6({0xfe80}), 10},
        };
        for (const Block &b : blocks)
            if (in_v6_block(*a, b.net, b.prefix))
                return SCOPE_PRIVATE();
        return SCOPE_PUBLIC();
    } catch (...) {
        return SCOPE_PUBLIC();
    }
}

namespace {

std::optional<QString> gateway_towards(quint32 dest)
{
    // No route and a route without a gateway both give an empty result, so a directly attached
    // destination looks the same to the caller as an unreachable one.
    const auto hop = route_lookup(dest);
    if (!hop)
        return std::nullopt;
    const QString gw = ipv4_text(hop->gateway);
    if (gw.isEmpty() || gw == NO_HOP())
        return std::nullopt;
    return gw;
}

} // namespace

// The pair holds the gateway first and the local address second. The two are found independently,
// so either can be empty while the other is set.
std::pair<std::optional<QString>, std::optional<QString>> get_routing_hop(const QString &dest_ip_str)
{
    if (dest_ip_str.isEmpty() || is_loopback_host_text(dest_ip_str))
        return {LOOPBACK_HOST_2(), LOOPBACK_HOST_2()};

    std::optional<QString> local_ip;
    std::optional<QString> gateway_ip;
    // A host name goes on as the address it resolves to (bounded wait), as
    // the monitor's own connection would.
    std::optional<quint32> dest = parse_ipv4_strict(dest_ip_str);
    // This can block for up to HOST_LOOKUP_TIMEOUT_S. If the name does not resolve, dest stays
    // empty, no local address is determined and only the fallback gateway can be returned.
    if (!dest)
        if (const auto resolved = resolve_host_address(dest_ip_str, fdiag::HOST_LOOKUP_TIMEOUT_S))
            dest = parse_ipv4_strict(*resolved);
    try {
        if (dest) {
            // Connecting a datagram socket picks the route and the source
            // address without sending anything.
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd >= 0) {
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(80);
                addr.sin_addr.s_addr = htonl(*dest);
                // connect fails when there is no route to the destination, and local_ip then stays
                // empty.
                if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
                    sockaddr_in local{};
                    socklen_t len = sizeof local;
                    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) == 0)
                        local_ip = ipv4_text(ntohl(local.sin_addr.s_addr));
                }
                ::close(fd);
            }
        }
    } catch (...) {
    }
    try {
        if (dest)
            gateway_ip = gateway_towards(*dest);
    } catch (...) {
        gateway_ip.reset();
    }
    // With no gateway for the destination itself, the one towards DEFAULT_DESTINATION is reported.
    // A host on the local network therefore normally shows the default router here, although
    // traffic to it does not pass through that router.
    if (!gateway_ip) {
        try {
            if (const auto def = parse_ipv4_strict(DEFAULT_DESTINATION()))
                gateway_ip = gateway_towards(*def);
        } catch (...) {
            gateway_ip.reset();
        }
    }
    return {gateway_ip, local_ip};
}

} // namespace orlune
