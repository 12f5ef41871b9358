// The single-channel link check: one channel's link walked one step at a
// time, each finding one line of a report the monitor shows to the user.

#include "tools/field_diagnostics.h"

#include "core/scramble.h"
#include "modbus/link_description.h"
#include "modbus/modbus_client.h"
#include "tools/field_monitor_worker.h"

#include <QHostAddress>
#include <QSerialPortInfo>

#include <chrono>
#include <exception>

namespace orlune {

using namespace fdiag;

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during the check cannot produce a
// negative or inflated duration.
double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One fixed decimal for every duration in the report: 12.34 becomes "12.3".
QString ms_text(double ms) { return QString::number(ms, 'f', 1); }

// The check's Modbus client waits this long for an answer.
constexpr double LINK_CHECK_TIMEOUT_S = 2.0;

// What the network pre-checks hand on when the check goes on.
struct NetworkGo {
    // The address the checks worked on: for a channel configured by host name, the resolved
    // address and not the name.
    QString ip;
    int port = 502;
    int dev_id = 1;
    double tcp_ms = 0.0;
};

QString mark(bool ok) { return ok ? SL("\u2713") : SL("\u2717"); }

// Declared ahead because network_prechecks, which calls it, comes before its definition.
std::optional<NetworkGo> network_checks_of_address(const QString &configured, int port, int dev_id,
                                                  QStringList &lines);

// Writes the lines that depend on the settings alone, then hands over to the checks that touch the
// network. An empty result means the check is over and the reason already stands in `lines`, so
// the caller adds nothing.
std::optional<NetworkGo> network_prechecks(const LinkCheckSettings &cfg, QStringList &lines)
{
    const QString ip = cfg.ip.trimmed();
    const int port = cfg.tcp_port == 0 ? 502 : cfg.tcp_port;
    const int dev_id = cfg.device_id;
    const QString mode_str =
        cfg.conn_type == MODE_SOCKET_TELNET() ? SL("RTU over TCP (raw socket)") : MODBUS_TCP_DISPLAY_NAME();

    // Written before the empty-address test, so that even a report that stops there shows the
    // port, link kind and unit id in use.
    lines << SL("Endpoint: %1:%2 (%3)").arg(ip, QString::number(port), mode_str);
    lines << SL("Unit ID: %1").arg(dev_id);
    if (ip.isEmpty()) {
        lines << SL("\u2717 No IP address is configured for this channel.");
        return std::nullopt;
    }
    return network_checks_of_address(ip, port, dev_id, lines);
}

// A channel may name its device by host name, as the monitor's polling
// does: every step below works on the address it resolves to.
std::optional<NetworkGo> network_checks_of_address(const QString &configured, int port, int dev_id, QStringList &lines)
{
    QString ip = configured;
    // Only a text that is no address in either reading is looked up as a name. An IPv6 literal,
    // which QHostAddress understands, therefore skips the look-up.
    if (!parse_ipv4_strict(configured) && QHostAddress(configured).isNull()) {
        const auto resolved = resolve_host_address(configured, HOST_LOOKUP_TIMEOUT_S);
        if (!resolved) {
            lines << SL("\u2717 The host name %1 could not be resolved to an IPv4 address within %2 s: check the "
                        "name and the name server, or enter the device's IP address.")
                         .arg(configured, QString::number(HOST_LOOKUP_TIMEOUT_S, 'f', 1));
            return std::nullopt;
        }
        lines << SL("\u2713 Host name %1 resolves to %2").arg(configured, *resolved);
        // From here on `ip` alone is used. The ARP, handshake and Modbus steps then all concern
        // one address, even if the name has several.
        ip = *resolved;
    }

    const QString scope = classify_ip_scope(ip);
    auto [gw_opt, local_opt] = get_routing_hop(ip);
    QString gw_ip = gw_opt.value_or(QString());
    const QString local_ip = local_opt.value_or(QString());
    const QString local_or_p1 = local_ip.isEmpty() ? SL("(n/a)") : local_ip;

    // Without a routed gateway, the usual x.y.z.1 router of a private network is worth a look.
    if (scope == SCOPE_PRIVATE() && (gw_ip.isEmpty() || gw_ip == ip || gw_ip == NO_HOP())) {
        try {
            const QStringList parts = ip.split(QLatin1Char('.'));
            if (parts.size() == 4) {
                const QString dot1 = SL("%1.%2.%3.1").arg(parts[0], parts[1], parts[2]);
                // A device that itself holds the .1 address cannot be its own gateway.
                if (dot1 != ip) {
                    const auto cand = resolve_mac_address(dot1);
                    if (cand && !cand->isEmpty())
                        gw_ip = dot1;
                }
            }
        } catch (...) {
        }
    }

    QString gw_mac;
    bool gw_online = false;
    QString mac;
    // Besides returning the text, this sets `gw_mac` and `gw_online`, which the mark in front of
    // the line and the search for a cause after a failed handshake rely on. Where it is not
    // called, `gw_online` stays false.
    const auto gateway_state = [&](const QString &offline_text) {
        gw_mac = resolve_mac_address(gw_ip).value_or(QString());
        const QString gw_vendor = lookup_mac_vendor(gw_mac.isEmpty() ? std::nullopt : std::optional<QString>(gw_mac));
        gw_online = !gw_mac.isEmpty();
        return gw_online ? SL("MAC %1 (%2)").arg(gw_mac, gw_vendor) : offline_text;
    };

    if (scope == SCOPE_LOOPBACK()) {
        lines << SL("Loopback address: the device is this computer itself.");
        // No gateway is involved here. If no MAC address is found, the next line prints the
        // local-host one for display only; `mac` stays empty and the conflict check below is
        // skipped.
        mac = resolve_mac_address(ip).value_or(QString());
        lines << SL("Device MAC address: %1 (this computer)").arg(mac.isEmpty() ? LOCALHOST_MAC() : mac);
    } else if (scope == SCOPE_PRIVATE()) {
        if (!gw_ip.isEmpty() && gw_ip != ip) {
            // Kept as a statement of its own: `gw_online` is set inside this call, and within one
            // argument list mark(gw_online) could be evaluated before it and show the old state.
            const QString status = gateway_state(SL("no ARP answer (offline?)"));
            lines << SL("%1 Gateway %2: %3").arg(mark(gw_online), gw_ip, status);
            lines << SL("This computer: %1; network gateway: %2; device: %3").arg(local_or_p1, gw_ip, ip);
        } else {
            lines << SL("Route: direct on the local network from this computer (%1)").arg(local_or_p1);
        }
        // A missing MAC address is reported but does not end the check; the handshake below
        // decides that. The result is also used later, as evidence that the device is present when
        // its port stays silent.
        mac = resolve_mac_address(ip).value_or(QString());
        const QString vendor = lookup_mac_vendor(mac.isEmpty() ? std::nullopt : std::optional<QString>(mac));
        if (!mac.isEmpty())
            lines << SL("\u2713 Device MAC: %1 (%2)").arg(mac, vendor);
        else
            lines << SL("\u2717 No ARP answer from %1: the device is off, unplugged or on another subnet.").arg(ip);
    } else {
        if (!gw_ip.isEmpty()) {
            // Called before the line is built for the same reason as in the private branch: the
            // mark needs the fresh `gw_online`.
            const QString status = gateway_state(SL("no ARP answer"));
            lines << SL("%1 Gateway %2: %3").arg(mark(gw_online), gw_ip, status);
            lines << SL("Traffic to this public address is routed through gateway %1.").arg(gw_ip);
        } else {
            lines << SL("\u2717 No gateway found towards this address: the computer has no route to it.");
        }
        lines << SL("Remote network: MAC address and ARP checks do not reach beyond the router.");
    }

    // The look-up gets 0.3 s. Having no name is normal for many devices, so its absence is a plain
    // line without a cross.
    const QString hostname = resolve_hostname(ip, 0.3).value_or(QString());
    if (!hostname.isEmpty())
        lines << SL("\u2713 Host name: %1").arg(hostname);
    else
        lines << SL("No host name found for this address (no reverse DNS entry).");

    // Without a MAC address there is no pairing to compare, which is always so for a remote
    // address. The tracker belongs to the process-wide manager, so earlier checks count too: if
    // this address answered with another MAC before, the change is reported now.
    if (!mac.isEmpty()) {
        const auto warnings = diagnostics_manager().conflict_tracker().check_and_update(
            ip, mac, hostname.isEmpty() ? std::nullopt : std::optional<QString>(hostname));
        for (const QString &w : warnings)
            lines << SL("\u26a0 Conflict: %1").arg(w);
    }

    // The gate for the Modbus read: whatever ARP and the host name showed, an accepted connection
    // within 1.5 s lets the check go on, and anything else leads to the search for a cause below.
    const HandshakeResult hs = probe_tcp_handshake(ip, port, 1.5);
    const double tcp_ms = hs.latency;
    if (hs.connected) {
        lines << SL("\u2713 TCP handshake succeeded in %1 ms").arg(ms_text(tcp_ms));
        return NetworkGo{ip, port, dev_id, tcp_ms};
    }
    lines << SL("\u2717 TCP handshake failed after %1 ms").arg(ms_text(tcp_ms));

    // A failure without an error code counts as 0 and is meant for the last branch of each scope,
    // which shows the probe's own error text.
    const int code = hs.err_code.value_or(0);
    const bool refused = code == ERR_REFUSED;
    // These three codes share one meaning for the advice: nothing came back from the address. A
    // refusal differs, because some host did answer and turned the port down.
    const bool unreachable = code == ERR_TIMED_OUT || code == ERR_HOST_UNREACHABLE || code == ERR_NET_UNREACHABLE;
    const QString tcp_err = hs.error_text.value_or(QString());
    const QString p = QString::number(port);

    // What a failure means depends on where the address lies, so each scope has its own chain of
    // causes. The first branch that fits is the only one reported; reordering the branches changes
    // the diagnosis.
    if (scope == SCOPE_PUBLIC()) {
        if (!gw_ip.isEmpty() && !gw_online) {
            lines << SL("Cause: the gateway %1 does not answer ARP, so nothing leaves this network.").arg(gw_ip);
            lines << SL("Check the router's power and cable, and this computer's network settings.");
        } else if (refused) {
            lines << SL("Cause: the remote host answered but refused port %1: no Modbus server listens there.").arg(p);
            lines << SL("Check that the device's Modbus TCP server is enabled on port %1, and that port forwarding "
                        "on the remote router sends port %2 to the device.")
                         .arg(p, p);
        } else if (unreachable) {
            lines << SL("Cause: %1:%2 does not answer: a firewall drops the connection or the host is down.").arg(ip, p);
            lines << SL("Check the firewalls on both sides and any VPN; port %1 must be open all the way to the device.")
                         .arg(p);
        } else {
            lines << SL("Cause: the connection failed: %1").arg(tcp_err);
        }
    } else if (scope == SCOPE_PRIVATE()) {
        if (!gw_ip.isEmpty() && gw_ip != ip && !gw_online) {
            lines << SL("Cause: the gateway %1 does not answer ARP, so the device %2 behind it cannot be reached.")
                         .arg(gw_ip, ip);
            lines << SL("Check the gateway's power and cabling, or put this computer on the device's subnet.");
        } else if (refused) {
            lines << SL("Cause: %1 answered but refused port %2: the device is up, but no Modbus server listens there.")
                         .arg(ip, p);
            lines << SL("Check the device's Modbus TCP port (usually 502) and that its server is enabled; "
                        "configured port: %1.")
                         .arg(p);
        } else if (unreachable && (!mac.isEmpty() || !hostname.isEmpty())) {
            // A MAC address or a host name was found although the port stayed silent, so the
            // advice turns to firewalls and port numbers rather than to power and cables.
            lines << SL("Cause: %1 is on the network, but port %2 did not answer within %3 ms.")
                         .arg(ip, p, ms_text(tcp_ms));
            lines << SL("A firewall on the device or in between may block port %1, or the device's Modbus server "
                        "may listen on another port than %2.")
                         .arg(p, p);
        } else if (unreachable && gw_online) {
            // Reached only when neither a MAC address nor a host name was found for the device,
            // which leaves the answering gateway as the last sign of life on the path.
            lines << SL("Cause: the gateway %1 answers, but the device %2 does not.").arg(gw_ip, ip);
            lines << SL("Check that %1 is powered and connected, and that its IP address really is %1.").arg(ip);
            lines << SL("Make sure %1 is in the same subnet as its gateway and that no other device uses it.").arg(ip);
        } else if (unreachable) {
            // Here no separate gateway is known either, since a silent one was handled by the
            // first branch. With nothing to narrow the fault down, the advice covers the device
            // and this computer alike.
            lines << SL("Cause: no answer after %1 ms: nothing at %2 answers on the network.").arg(ms_text(tcp_ms), ip);
            lines << SL("Check the device's power, cable and IP settings, and this computer's subnet.");
        } else {
            lines << SL("Cause: the connection failed: %1").arg(tcp_err);
        }
    } else {
        if (refused) {
            // On a loopback address there is no cable or router to blame, so the advice concerns
            // only programs on this computer.
            lines << SL("Cause: nothing on this computer listens on port %1 (connection refused on %2).").arg(p, p);
            lines << SL("Start the local server or simulator on port %1, or check the configured port.").arg(p);
        } else if (unreachable) {
            lines << SL("Cause: the local port %1 did not answer in time.").arg(p);
            lines << SL("A local firewall may block it, or the local server is hung.");
        } else {
            lines << SL("Cause: the connection failed: %1").arg(tcp_err);
        }
    }
    // Every failed handshake ends here, with its cause already in `lines`; the caller then makes
    // no Modbus client.
    return std::nullopt;
}

// Shows raw values before any data type is applied. Registers are unsigned, so one holding -1
// appears as 65535, for example "[17, 65535]". Bits are shown only if there are no registers, and
// a result with neither gives "[]".
QString values_text(const ModbusResult &r)
{
    QStringList parts;
    if (!r.registers.isEmpty()) {
        for (quint16 w : r.registers)
            parts << QString::number(w);
    } else {
        for (bool b : r.bits)
            parts << (b ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The read step, the same for both link families.
void read_step(ModbusClient &client, const LinkCheckSettings &cfg, QStringList &lines, bool network,
               const QString &endpoint, int dev_id, double tcp_ms, const QString &port_name, Clock::time_point start)
{
    // Settings count from 1 and the protocol from 0: address 40 is sent as 39. An address of 0 or
    // below is held at 0 instead of going out negative.
    const int wire_addr = std::max(0, cfg.reg_addr - 1);
    // One coil or discrete input is enough to prove the link. For registers the configured count
    // is used, since a device may refuse only the full length; a count of 0 becomes 1.
    const int cnt = (cfg.reg_type == 1 || cfg.reg_type == 2) ? 1 : std::max(1, cfg.reg_count);
    ModbusResult r;
    switch (cfg.reg_type) {
    case 4: r = client.read_input_registers(wire_addr, cnt, dev_id); break;
    case 1: r = client.read_coils(wire_addr, cnt, dev_id); break;
    case 2: r = client.read_discrete_inputs(wire_addr, cnt, dev_id); break;
    // Type 3 and any unknown type are read as holding registers.
    default: r = client.read_holding_registers(wire_addr, cnt, dev_id); break;
    }
    // Taken directly after the read, before any text is built. `start` was set before the
    // connection was opened, which is why the report says "connect included".
    const double modbus_ms = ms_since(start);

    // Tested before the general error case, so that a broken link gets advice about the link and
    // is not explained as an answer from the device.
    if (r.is_link_failure()) {
        // The link broke under the request: the counterpart of a raised error.
        if (network) {
            lines << SL("\u2717 The read failed on the link: %1").arg(r.describe());
            lines << SL("The TCP handshake had succeeded in %1 ms, so the device was reachable a moment ago.")
                         .arg(ms_text(tcp_ms));
            lines << SL("Check that the link kind (Modbus TCP or RTU over TCP) matches the device.");
        } else {
            lines << SL("\u2717 The read failed on the serial link: %1").arg(r.describe());
            lines << SL("Port %1 opened, but the link failed during the read.").arg(port_name);
            lines << SL("Check the adapter's cable and driver, and that no other program uses the port.");
        }
        return;
    }
    if (r.is_error()) {
        lines << SL("\u2717 Modbus read failed after %1 ms (connect included).").arg(ms_text(modbus_ms));
        // An error need not be an exception response. Without a code the diagnosis falls back to
        // its generic row, which quotes the description passed as the last argument below.
        const auto exc_code = parse_modbus_exception_code(r);
        const ModbusDiagnosis d =
            format_modbus_exception_diagnosis(exc_code, endpoint, dev_id, cfg.reg_addr, cfg.reg_type, cnt, r.describe());
        lines << SL("Root cause: %1").arg(d.root_cause);
        lines << SL("Advice: %1").arg(d.advice);
        return;
    }
    lines << SL("\u2713 Unit %1 answered the read in %2 ms (connect included).").arg(dev_id).arg(ms_text(modbus_ms));
    lines << SL("Values read: %1").arg(values_text(r));
    // The only line that carries the success marker. It comes after both error returns, so a
    // report in which any read error was found cannot contain it.
    lines << SL("\u2713 %1: the device answers and the register read works. If the monitor still shows "
                "errors, compare its settings with these.")
                 .arg(link_check_success_marker());
    if (network)
        lines << SL("Network link: keep the poll interval above the round trip time.");
    else
        lines << SL("Serial link: only one program may use the port at a time.");
}

// Keeps an error while closing from reaching the outer handler, which would add that the whole
// check had stopped even after a read that worked. It becomes one more finding instead.
void close_quietly(ModbusClient &client, QStringList &lines)
{
    try {
        client.close();
    } catch (const std::exception &e) {
        lines << SL("\u2717 Closing the link failed: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        lines << SL("\u2717 Closing the link failed.");
    }
}

void run_network(const LinkCheckSettings &cfg, QStringList &lines)
{
    const auto go = network_prechecks(cfg, lines);
    if (!go)
        return;
    ChannelConfig ch;
    ch.conn_type = cfg.conn_type == MODE_SOCKET_TELNET() ? MODE_SOCKET_TELNET() : MODE_MODBUS_TCP();
    // The client gets the address that was just probed, so no second name look-up can lead it to a
    // different device than the one the report describes.
    ch.ip = go->ip;
    ch.tcp_port = go->port;
    auto client = make_modbus_client(channel_link(ch, LINK_CHECK_TIMEOUT_S));
    if (!client) {
        lines << SL("\u2717 No Modbus client could be made for this link.");
        return;
    }
    // Started before connect() so that read_step can report connection and read as one time.
    const auto start = Clock::now();
    // The client opens its own connection here, apart from the probe's handshake, so this can fail
    // although the probe succeeded.
    if (!client->connect()) {
        lines << SL("\u2717 The Modbus connection could not be opened although the TCP handshake worked.");
        close_quietly(*client, lines);
        return;
    }
    // The port name is left empty because read_step uses it only in its serial texts.
    read_step(*client, cfg, lines, true, network_endpoint(go->ip, go->port), go->dev_id, go->tcp_ms, QString(), start);
    close_quietly(*client, lines);
}

// The serial counterpart of run_network. It has no handshake to probe beforehand, so opening the
// port is itself the test of whether the link is available.
void run_serial(const LinkCheckSettings &cfg, QStringList &lines)
{
    const QString port = cfg.com_port.trimmed();
    const int baud = cfg.baud == 0 ? 19200 : cfg.baud;
    const int dev_id = cfg.device_id;
    // The link the monitor's own polling would open for this channel, and
    // its frame as the monitor names it.
    ChannelConfig ch;
    ch.conn_type = MODE_RTU_SERIAL();
    ch.com_port = port;
    ch.baud = baud;
    ch.parity_index = cfg.parity_index;

    // frame_code() is asked only after `parity_index` has been set above; earlier it would not
    // describe this channel's frame.
    lines << SL("Serial: %1, %2 baud, %3").arg(port, QString::number(baud), ch.frame_code());
    lines << SL("Unit ID: %1").arg(dev_id);
    if (port.isEmpty()) {
        lines << SL("\u2717 No serial port is configured for this channel.");
        return;
    }

    try {
        // Both sides are compared in upper case, so "com3" finds COM3. The system location is
        // compared too, so that on Linux "/dev/ttyUSB0" is found as well as "ttyUSB0".
        const QString wanted = port.toUpper();
        // The list only adds information: a port missing from it gets a line, but the check still
        // tries to open it, and an error while listing is passed over.
        bool found = false;
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
            if (info.portName().toUpper() == wanted || info.systemLocation().toUpper() == wanted) {
                lines << SL("\u2713 Port %1 found: %2").arg(port, info.description());
                found = true;
                break;
            }
        }
        if (!found)
            lines << SL("\u2717 Port %1 is not in the system's list of serial ports: adapter unplugged or driver "
                        "missing?")
                         .arg(port);
    } catch (...) {
    }

    auto client = make_modbus_client(channel_link(ch, LINK_CHECK_TIMEOUT_S));
    if (!client) {
        lines << SL("\u2717 No Modbus client could be made for this link.");
        return;
    }
    const auto start = Clock::now();
    if (!client->connect()) {
        lines << SL("\u2717 Port %1 could not be opened: it is missing, in use by another program, or access is "
                    "denied.")
                     .arg(port);
        close_quietly(*client, lines);
        return;
    }
    lines << SL("\u2713 Port %1 opened.").arg(port);
    // The port serves as endpoint for the diagnosis and as name in the serial texts. The 0.0
    // stands for a handshake time that a serial link does not have and read_step does not print.
    read_step(*client, cfg, lines, false, port, dev_id, 0.0, port, start);
    close_quietly(*client, lines);
}

} // namespace

QString link_check_success_marker()
{
    return SL("LINK OK");
}

// `lines` lives outside the try block, so whatever was found before an exception stays in the
// report, followed by the line about the error.
QString run_single_channel_diagnostic(const LinkCheckSettings &cfg)
{
    QStringList lines;
    lines << SL("=== Link check of one channel ===");
    // Whatever fails, the caller gets a report: its dialog must come back.
    try {
        // Any link kind that is not one of the two network kinds, an unknown text included, is
        // checked as serial.
        if (is_network_mode(cfg.conn_type))
            run_network(cfg, lines);
        else
            run_serial(cfg, lines);
    } catch (const std::exception &e) {
        lines << SL("\u2717 The link check stopped on an error: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        lines << SL("\u2717 The link check stopped on an unexpected error.");
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace orlune
