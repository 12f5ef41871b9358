#include "platform/net_tables.h"

#include "core/scramble.h"

#include <QFile>
#include <QStringList>

#include <bit>

namespace orlune {

namespace {

QString read_proc_file(const QString &path)
{
    // /proc files report size 0, so read until the end rather than by size.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromLatin1(f.readAll());
}

// /proc/net/route writes addresses as the raw 32-bit word in the machine's
// byte order; on a little-endian machine "0101A8C0" is 192.168.1.1.
std::optional<quint32> route_hex_address(const QString &hex)
{
    bool ok = false;
    const quint32 raw = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    if constexpr (std::endian::native == std::endian::little)
        return ((raw & 0xFFu) << 24) | ((raw & 0xFF00u) << 8) | ((raw >> 8) & 0xFF00u) | (raw >> 24);
    return raw;
}

} // namespace

QString ipv4_text(quint32 ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

std::optional<QString> arp_table_lookup(const QString &table_text, quint32 ip)
{
    const QString wanted = ipv4_text(ip);
    const QStringList lines = table_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Columns: IP address, HW type, Flags, HW address, Mask, Device.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].simplified().split(QLatin1Char(' '));
        if (cols.size() < 4 || cols[0] != wanted)
            continue;
        bool ok = false;
        const uint flags = cols[2].toUInt(&ok, 16);
        // 0x2: the entry is complete; an incomplete one holds a zero address.
        if (!ok || !(flags & 0x2u))
            continue;
        const QString mac = cols[3];
        if (mac.size() != 17 || mac == SL("00:00:00:00:00:00"))
            continue;
        return mac.toLower();
    }
    return std::nullopt;
}

std::optional<QString> arp_lookup(quint32 ip)
{
    return arp_table_lookup(read_proc_file(SL("/proc/net/arp")), ip);
}

std::optional<RouteHop> route_table_lookup(const QString &table_text, quint32 ip)
{
    const QStringList lines = table_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::optional<RouteHop> best;
    int best_prefix = -1;
    uint best_metric = 0;
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].simplified().split(QLatin1Char(' '));
        if (cols.size() < 8)
            continue;
        const auto dest = route_hex_address(cols[1]);
        const auto gw = route_hex_address(cols[2]);
        const auto mask = route_hex_address(cols[7]);
        bool ok_flags = false, ok_metric = false;
        const uint flags = cols[3].toUInt(&ok_flags, 16);
        const uint metric = cols[6].toUInt(&ok_metric, 10);
        if (!dest || !gw || !mask || !ok_flags || !ok_metric)
            continue;
        if (!(flags & 0x1u))   // RTF_UP
            continue;
        if ((ip & *mask) != (*dest & *mask))
            continue;
        const int prefix = std::popcount(*mask);
        if (prefix > best_prefix || (prefix == best_prefix && metric < best_metric)) {
            best = RouteHop{(flags & 0x2u) ? *gw : 0u, cols[0]};   // RTF_GATEWAY
            best_prefix = prefix;
            best_metric = metric;
        }
    }
    return best;
}

std::optional<RouteHop> route_lookup(quint32 ip)
{
    return route_table_lookup(read_proc_file(SL("/proc/net/route")), ip);
}

} // namespace orlune
