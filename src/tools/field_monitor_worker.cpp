/*
 * Polls Modbus channels in passes and reports every result by signal. A pass takes the enabled
 * rows, joins neighbours into blocks, reads each block with one request over a client pooled by
 * connection key, and sends one update per row. Fail counts and last values live on between
 * passes: a good read resets the count and stores the value, a failed one raises the count and
 * decides whether the old value is still shown. A client whose link failed leaves the pool, and
 * the next block on that link connects again. The stop flag is checked between blocks and cuts the
 * gaps short.
 */
#include "tools/field_monitor_worker.h"

#include "core/scramble.h"
#include "panels/common/panel_common.h"
#include "tools/field_diagnostics.h"

#include <spdlog/spdlog.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <exception>

namespace orlune {

using namespace field_monitor;

namespace {

double ms_since(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1.0e6; }

QString ms_text(double ms) { return monitor_fixed_text(ms, 1); }

// Modbus TCP and RTU over TCP; every other row counts as serial.
bool is_network(const ChannelConfig &cfg) { return fdiag::is_network_mode(cfg.conn_type); }

QString missing_port_text() { return SL("(no port set)"); }

} // namespace

// Describes the link only; device id and registers go with each read. Retries stay at 0, and the
// fail count kept per row is what bridges short drop-outs.
LinkDescription channel_link(const ChannelConfig &cfg, double timeout_s)
{
    LinkDescription link;
    link.timeout_s = timeout_s;
    link.retries = 0;
    if (cfg.conn_type == MODE_RTU_SERIAL()) {
        link.kind = LinkKind::SerialRtu;
        link.port_name = cfg.com_port;
        link.baud_rate = cfg.baud;
        // The row's frame, or the first one (8N1) for an index out of range.
        const QString code = cfg.frame_code();
        // The code is read by position, so it needs its three characters: "8N1" gives 8 data bits,
        // parity N and 1 stop bit.
        link.data_bits = code.mid(0, 1).toInt();
        link.parity = code.at(1).toLatin1();
        link.stop_bits = code.mid(2, 1).toInt();
    } else {
        // Any mode that is neither serial RTU nor Modbus TCP is opened as RTU over TCP.
        link.kind = cfg.conn_type == MODE_MODBUS_TCP() ? LinkKind::ModbusTcp : LinkKind::RtuOverTcp;
        link.host = cfg.ip;
        link.tcp_port = cfg.tcp_port;
    }
    return link;
}

// The first row of a block speaks for all its rows, since group_blocks joins only rows with the
// same device id and register type. `count` is the sum over the block.
ModbusResult channel_read(ModbusClient &client, const ChannelConfig &cfg, int wire_start, int count)
{
    switch (cfg.reg_type) {
    case 3: return client.read_holding_registers(wire_start, count, cfg.device_id);
    case 4: return client.read_input_registers(wire_start, count, cfg.device_id);
    case 1: return client.read_coils(wire_start, count, cfg.device_id);
    // Takes type 2 and also any value outside 1 to 4.
    default: return client.read_discrete_inputs(wire_start, count, cfg.device_id);
    }
}

FieldMonitorWorker::FieldMonitorWorker() = default;

// close_all_clients swallows what a close throws, so nothing escapes from the destructor.
FieldMonitorWorker::~FieldMonitorWorker() { close_all_clients(); }

// Only raises the flag and wakes a waiting gap. The clients are closed by poll_cycle once its
// block loop has ended, so a read in progress is not cut off from here.
void FieldMonitorWorker::stop()
{
    {
        // The flag changes under the mutex of the wait. Otherwise it could be set just after the
        // waiter had checked it and before it slept, the wake-up would be lost, and the gap would
        // run its full length.
        std::lock_guard<std::mutex> g(_stop_lock);
        _stop_flag.store(true);
    }
    _stop_wake.notify_all();
}

bool FieldMonitorWorker::_pause_unless_stopped(int ms)
{
    // The gap between block reads ends at once when polling stops, so a
    // long gap never holds the worker past a stop (or a start after it).
    std::unique_lock<std::mutex> g(_stop_lock);
    // wait_for returns the value of the predicate, so the result is true after a full gap and
    // false after a stop. The predicate also covers wake-ups without cause.
    return !_stop_wake.wait_for(g, std::chrono::milliseconds(ms), [this] { return _stop_flag.load(); });
}

// Holds the pool lock while it closes, so pooled_client and pool_size wait until the pool is
// empty.
void FieldMonitorWorker::close_all_clients()
{
    std::lock_guard<std::mutex> g(_clients_lock);
    for (auto &entry : _clients) {
        try {
            if (entry.second)
                entry.second->close();
        } catch (...) {
            // a failed close leaves nothing to undo; the next client is closed all the same
        }
    }
    _clients.clear();
}

ModbusClientPtr FieldMonitorWorker::pooled_client(const QString &conn_key) const
{
    std::lock_guard<std::mutex> g(_clients_lock);
    for (const auto &e : _clients)
        if (e.first == conn_key)
            return e.second;
    return {};
}

int FieldMonitorWorker::pool_size() const
{
    std::lock_guard<std::mutex> g(_clients_lock);
    return int(_clients.size());
}

// Finds the mutex of a connection key or adds one. The mutexes are held by pointer, so a reference
// handed out earlier stays valid when the list grows. The search itself takes no lock, so calls
// must not overlap.
std::mutex &FieldMonitorWorker::link_lock(const QString &key)
{
    for (auto &e : _locks)
        if (e.first == key)
            return *e.second;
    _locks.emplace_back(key, std::make_unique<std::mutex>());
    return *_locks.back().second;
}

// Returns a connected client with an empty text, or null with the reason. _execute_block_read
// calls it with the link lock held, so two callers do not open the same link at once. An open
// client is returned as it is: the row's time-out is used only when a new client is made.
std::pair<ModbusClientPtr, QString> FieldMonitorWorker::_get_or_create_client(const ChannelConfig &config)
{
    const QString key = config.get_connection_key();
    ModbusClientPtr existing;
    {
        // The pool lock covers the lookup alone. Checking, closing and connecting below run
        // without it, so a slow connect does not hold up pool_size or pooled_client.
        std::lock_guard<std::mutex> g(_clients_lock);
        for (const auto &e : _clients)
            if (e.first == key)
                existing = e.second;
    }
    // 1500 ms gives 1.5 s; anything under 100 ms, 0 included, is raised to 0.1 s.
    const double timeout_s = std::max(0.1, config.timeout_ms / 1000.0);
    if (existing) {
        if (existing->is_connected())
            return {existing, QString()};
        try {
            existing->close();
        } catch (...) {
        }
        std::lock_guard<std::mutex> g(_clients_lock);
        // The dead client leaves the pool before the new connect, so a failed connect leaves no
        // entry behind. Matching the pointer as well as the key spares an entry that has since
        // been put in its place.
        _clients.erase(std::remove_if(_clients.begin(), _clients.end(),
                                      [&](const auto &e) { return e.first == key && e.second == existing; }),
                       _clients.end());
    }
    try {
        // Answered before a client is made. _classify_error finds "serial port" in this text and
        // files it as a port error, so the wording matters.
        if (config.conn_type == MODE_RTU_SERIAL() && config.com_port.isEmpty())
            return {nullptr, SL("No serial port chosen")};
        ModbusClientPtr client = make_modbus_client(channel_link(config, timeout_s));
        // A client that did not connect is closed and not pooled, so every later block on this
        // link tries to connect anew.
        if (!client || !client->connect()) {
            if (client)
                client->close();
            return {nullptr, SL("Connect failed")};
        }
        // A stop can arrive while connect is still waiting. The new connection is then closed here
        // instead of entering the pool of a pass that is ending.
        if (_stop_flag.load()) {
            try {
                client->close();
            } catch (...) {
            }
            return {nullptr, SL("Polling stopped")};
        }
        std::lock_guard<std::mutex> g(_clients_lock);
        _clients.emplace_back(key, client);
        return {client, QString()};
    } catch (const std::exception &e) {
        return {nullptr, QString::fromUtf8(e.what())};
    } catch (...) {
        // The empty reason is replaced by the caller with a general one.
        return {nullptr, QString()};
    }
}

// Cuts the rows into runs that one request can read. List order is kept and nothing is sorted, so
// rows at addresses 1, 3, 2 with one register each give three blocks. Every row lands in exactly
// one block, which may hold that row alone.
QList<QList<ChannelConfig>> FieldMonitorWorker::group_blocks(const QList<ChannelConfig> &enabled_rows)
{
    QList<QList<ChannelConfig>> blocks;
    const int n = enabled_rows.size();
    int i = 0;
    while (i < n) {
        QList<ChannelConfig> block{enabled_rows.at(i)};
        int current_regs = enabled_rows.at(i).get_reg_count();
        int j = i + 1;
        while (j < n) {
            const ChannelConfig &nxt = enabled_rows.at(j);
            const ChannelConfig &prev = block.last();
            const int max_regs = (nxt.reg_type == 1 || nxt.reg_type == 2) ? MAX_BIT_BLOCK_READ : MAX_BLOCK_READ_REGISTERS;
            // Comparing with the last row is enough, as equality carries on along the block. The
            // address must follow without gap or overlap: after a row at 10 with 2 registers only
            // 12 joins, while 11 or 13 starts a new block. The handlers rely on this when they
            // step through the reply by register count.
            const bool joins = nxt.get_connection_key() == prev.get_connection_key() && nxt.device_id == prev.device_id
                               && nxt.reg_type == prev.reg_type
                               && nxt.reg_addr == prev.reg_addr + prev.get_reg_count()
                               && current_regs + nxt.get_reg_count() <= max_regs;
            if (!joins)
                break;
            block.append(nxt);
            current_regs += nxt.get_reg_count();
            ++j;
        }
        blocks.append(block);
        i = j;
    }
    return blocks;
}

// Runs one pass over the enabled rows. When the flag is already up it returns without
// cycle_completed. The three counters in that signal are sent as they stand, not as the difference
// made by this pass.
void FieldMonitorWorker::poll_cycle(const QList<ChannelConfig> &configs, int gap_ms)
{
    if (_stop_flag.load())
        return;
    QList<ChannelConfig> enabled_rows;
    for (const auto &c : configs)
        if (c.enabled)
            enabled_rows.append(c);
    const int n = enabled_rows.size();
    if (n == 0) {
        Q_EMIT cycle_completed(0.0, 0, _tx_count.load(), _rx_count.load(), _err_count.load());
        return;
    }
    QElapsedTimer cycle_t0;
    cycle_t0.start();
    try {
        const auto blocks = group_blocks(enabled_rows);
        // The flag is checked before each block; a block already under way runs to its end.
        for (int b = 0; b < blocks.size() && !_stop_flag.load(); ++b) {
            try {
                _execute_block_read(blocks.at(b));
            } catch (const std::exception &e) {
                // One bad block must not end the pass, or polling would stop without a word.
                spdlog::error(SL("field monitor: block read failed: %1").arg(QString::fromUtf8(e.what())).toStdString());
            } catch (...) {
                spdlog::error(SL("field monitor: block read failed").toStdString());
            }
            // No gap follows the last block: 3 blocks with a gap of 20 ms wait 40 ms in all. The
            // result can be ignored because the loop checks the flag again.
            if (gap_ms > 0 && b + 1 < blocks.size())
                _pause_unless_stopped(gap_ms);
        }
        // Done here, after the block loop, so that no block of this pass is still using a client
        // when it is closed.
        if (_stop_flag.load())
            close_all_clients();
    } catch (...) {
        spdlog::error(SL("field monitor: poll pass failed").toStdString());
    }
    // Sent after a stop or an error in the loop as well. The count is that of enabled rows,
    // whether or not each of them was read.
    Q_EMIT cycle_completed(ms_since(cycle_t0), n, _tx_count.load(), _rx_count.load(), _err_count.load());
}

// pass_finished follows even when poll_cycle returns at once, and carries the generation back
// unchanged so that a receiver can match it to its request.
void FieldMonitorWorker::run_pass(const QList<ChannelConfig> &configs, int gap_ms, int generation)
{
    poll_cycle(configs, gap_ms);
    Q_EMIT pass_finished(generation);
}

// Reads one block and hands the outcome to the success or the failure handler. The block must come
// from group_blocks, because link, device, type and start address are taken from its first row.
void FieldMonitorWorker::_execute_block_read(const QList<ChannelConfig> &block_rows)
{
    if (block_rows.isEmpty())
        return;
    const ChannelConfig &first_cfg = block_rows.first();
    // Held through connect, read and handling, so that one block at a time uses the link.
    std::lock_guard<std::mutex> link_guard(link_lock(first_cfg.get_connection_key()));

    auto [client, err] = _get_or_create_client(first_cfg);
    if (!client) {
        // Nothing was sent, so the sent counter stays as it is and the time is 0, which also keeps
        // _classify_error from taking a serial failure for a time-out by its length.
        _handle_block_failure(block_rows, err.isEmpty() ? SL("No client for link") : err, 0.0);
        return;
    }
    // Rows count addresses from 1, the request from 0: address 100 is sent as 99. Address 0 is
    // also sent as 0.
    const int wire_start = std::max(0, first_cfg.reg_addr - 1);
    int total_count = 0;
    for (const auto &c : block_rows)
        total_count += c.get_reg_count();

    QElapsedTimer t0;
    t0.start();
    // Counts requests, while the error counter counts rows: a failed read of a block of 5 rows
    // adds 1 here and 5 there.
    _tx_count.fetch_add(1);
    const ModbusResult res = channel_read(*client, first_cfg, wire_start, total_count);
    const double dt_ms = ms_since(t0);

    if (res.is_link_failure()) {
        // The link itself failed: drop this client so the next block reconnects.
        try {
            client->close();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> g(_clients_lock);
            _clients.erase(std::remove_if(_clients.begin(), _clients.end(),
                                          [&](const auto &e) { return e.second == client; }),
                           _clients.end());
        }
        const QString why = res.describe();
        _handle_block_failure(block_rows, why.isEmpty() ? SL("Link failure") : why, dt_ms);
        return;
    }
    // A block answered with fewer values than asked is a good read: the rows
    // it covers get their values, and the success handling bounds every
    // row by what came (bit rows past the end read off, register rows the
    // placeholder), so a neighbour that ends early never faults the block.
    if (!res.is_ok_or_short()) {
        // The link did not fail here, so the client stays in the pool and the next block can use
        // it without a new connect.
        const QString why = res.describe();
        _handle_block_failure(block_rows, why.isEmpty() ? SL("No response from the device") : why, dt_ms);
        return;
    }
    _rx_count.fetch_add(1);
    _handle_block_success(block_rows, res, dt_ms);
}

// Steps through the reply with reg_offset, in the order in which group_blocks joined the rows.
void FieldMonitorWorker::_handle_block_success(const QList<ChannelConfig> &block_rows, const ModbusResult &res,
                                               double dt_ms)
{
    const QString online = theme().ONLINE_COLOR;
    int reg_offset = 0;
    for (int idx = 0; idx < block_rows.size(); ++idx) {
        const ChannelConfig &cfg = block_rows.at(idx);
        // One good read ends the stale or offline state at once, however many failures came before
        // it.
        _fail_counts[cfg.row_id] = 0;
        monitor_diag::record_channel_success(cfg.row_id);
        const int count = cfg.get_reg_count();
        QString disp_val;
        QString raw_str;
        if (cfg.reg_type == 1 || cfg.reg_type == 2) {
            const bool bit_val = reg_offset < res.bits.size() && res.bits.at(reg_offset);
            disp_val = bit_val ? SL("ON") : SL("OFF");
            raw_str = bit_val ? QStringLiteral("1") : QStringLiteral("0");
            reg_offset += 1;
        } else {
            // The start is held within what arrived: with 3 registers received, a row at offset 4
            // starts at 3 and gets an empty slice. The offset still grows by the full count, so
            // each row keeps its own place.
            const QVector<quint16> sub = res.registers.mid(std::min<qsizetype>(reg_offset, res.registers.size()), count);
            const DecodedValue dv = DataConverter::decode_raw(sub, cfg.data_type);
            raw_str = dv.raw_text;
            disp_val = DataConverter::apply_scaling(dv.value, cfg);
            reg_offset += count;
        }
        // The scaled text is kept, since _handle_block_failure shows it again while the row is
        // stale.
        _last_values[cfg.row_id] = disp_val;
        // One request served the whole block, so only its first row carries the time. Three rows
        // read in 12.5 ms report 12.5, 0 and 0, and the raw text of the others names the first row
        // and the real time.
        const double row_dt_ms = idx == 0 ? dt_ms : 0.0;
        const QString badge = SL("OK %1 ms").arg(ms_text(row_dt_ms));
        // All texts go into one arg call, so a percent sign in the raw text is not taken for a
        // place marker. Row ids start at 0 and are shown from 1.
        const QString raw_sent = idx == 0 ? raw_str
                                          : SL("%1 (block of row %2, %3 ms)")
                                                .arg(raw_str, QString::number(block_rows.first().row_id + 1),
                                                     ms_text(dt_ms));
        Q_EMIT channel_updated(cfg.row_id, disp_val, raw_sent, badge, online, row_dt_ms, false);
    }
}

// Updates every row of the block by its own threshold, then files a single diagnostic record for
// the whole block under its first row.
void FieldMonitorWorker::_handle_block_failure(const QList<ChannelConfig> &block_rows, const QString &reason,
                                               double dt_ms)
{
    _err_count.fetch_add(int(block_rows.size()));
    const QString error_color = theme().ERROR_COLOR;
    for (const auto &cfg : block_rows) {
        const int fails = _fail_counts.value(cfg.row_id, 0) + 1;
        _fail_counts[cfg.row_id] = fails;
        const QString last_val = _last_values.value(cfg.row_id, VALUE_PLACEHOLDER());
        const int thresh = cfg.offline_threshold;
        QString badge, color, val;
        // Threshold 0 shows an error at every failure but keeps the last value. With threshold 3,
        // failures 1 and 2 are stale with the last value, and the third is offline with the
        // placeholder. Threshold 1 goes offline at the first failure.
        if (thresh == 0) {
            badge = ERROR_BADGE();
            color = error_color;
            val = last_val;
        } else if (fails < thresh) {
            badge = stale_badge(fails, thresh);
            color = STALE_COLOR();
            val = last_val;
        } else {
            badge = OFFLINE_BADGE();
            color = error_color;
            val = VALUE_PLACEHOLDER();
        }
        Q_EMIT channel_updated(cfg.row_id, val, VALUE_PLACEHOLDER(), badge, color, dt_ms, true);
    }

    // Only the record depends on this switch; the rows have had their updates and counts by now.
    if (!monitor_diag::is_enabled() || block_rows.isEmpty())
        return;
    const ChannelConfig &first = block_rows.first();
    const auto [cat, root_cause, advice] = _classify_error(first, reason, dt_ms);
    monitor_diag::ErrorRecord rec;
    rec.channel_index = first.row_id;
    rec.channel_tag = first.display_name();
    rec.endpoint = first.get_summary_conn();
    rec.connection_mode = first.conn_type;
    rec.device_id = first.device_id;
    rec.category = cat;
    rec.root_cause = root_cause;
    rec.action_advice = advice;
    rec.raw_details = reason;
    rec.modbus_latency_ms = dt_ms;
    rec.ip = is_network(first) ? first.ip : QString();
    // The span runs from the first to the last row number and can cover rows that were not read:
    // with rows 3 and 5 joined and row 4 disabled it says "CH 3-5". The items in block_details
    // name the rows really in the block.
    if (block_rows.size() >= 2) {
        const int start_ch = first.row_id + 1;
        const int end_ch = block_rows.last().row_id + 1;
        rec.channel_span = SL("CH %1-%2").arg(QString::number(start_ch), QString::number(end_ch));
        rec.channel_tag = SL("%1 (+%2 more)").arg(first.display_name(), QString::number(block_rows.size() - 1));
        QString r_name;
        switch (first.reg_type) {
        case 1: r_name = SL("Coil"); break;
        case 2: r_name = SL("Discrete input"); break;
        case 3: r_name = SL("Holding reg"); break;
        case 4: r_name = SL("Input reg"); break;
        default: r_name = reg_type_short_name(first.reg_type); break;
        }
        int total_regs = 0;
        for (const auto &c : block_rows)
            total_regs += c.get_reg_count();
        // These are the addresses as set in the rows, not the ones sent: start 10 with 5 registers
        // in total gives 10-14.
        const int start_addr = first.reg_addr;
        const int end_addr = start_addr + total_regs - 1;
        // The register types 1 to 4 equal the Modbus function codes that read them, so the type is
        // printed as the code.
        const QString fc_code = (first.reg_type >= 1 && first.reg_type <= 4) ? SL("FC%1").arg(first.reg_type) : SL("FC?");
        QStringList items;
        for (const auto &c : block_rows) {
            const int c_cnt = c.get_reg_count();
            const QString c_addr = c_cnt == 1 ? join_two(r_name, QString::number(c.reg_addr))
                                              : SL("%1 %2-%3").arg(r_name, QString::number(c.reg_addr),
                                                                    QString::number(c.reg_addr + c_cnt - 1));
            items << SL("CH%1 %2 (%3)").arg(QString::number(c.row_id + 1), c.display_name(), c_addr);
        }
        rec.block_details = SL("%1 | %2 %3-%4, %5")
                                .arg(items.join(SL("; ")), r_name, QString::number(start_addr),
                                     QString::number(end_addr), fc_code);
    }
    Q_EMIT diagnostic_event_logged(monitor_diag::record_error(rec));
}

// Picks category, cause and advice from the wording of the reason; the first match wins, so the
// order of the tests decides. The text is lowercased first, so the search words must be lowercase
// too. Some reasons are written in _get_or_create_client, and a change of wording there can move a
// failure to another category.
std::tuple<QString, QString, QString> FieldMonitorWorker::_classify_error(const ChannelConfig &cfg,
                                                                          const QString &reason, double dt_ms) const
{
    const QString r_lower = reason.toLower();
    const bool network = is_network(cfg);
    const std::optional<int> exc_code = monitor_diag::parse_modbus_exception_code(reason);
    // An exception code comes from a device that did answer, so it is handled before the link kind
    // and the search words count.
    if (exc_code) {
        const QString endpoint = network ? SL("%1:%2").arg(cfg.ip, QString::number(cfg.tcp_port))
                                         : (cfg.com_port.isEmpty() ? missing_port_text() : cfg.com_port);
        return monitor_diag::format_modbus_exception_diagnosis(*exc_code, endpoint, cfg.device_id, cfg.reg_addr,
                                                               cfg.reg_type, cfg.get_reg_count(), reason);
    }
    auto has = [&](const char *kw) { return r_lower.contains(QLatin1String(kw)); };
    if (network) {
        const QString mode_desc = cfg.conn_type == MODE_SOCKET_TELNET() ? SL("RTU over TCP") : SL("Modbus TCP");
        // "not connected": the peer left before the request went out and
        // the link already knew; nothing was asked of the device.
        if (has("refused") || has("reset") || has("closed") || has("connect failed") || has("not connected"))
            return {SL("NO CONNECTION"),
                    SL("%1:%2 did not accept the %3 connection.").arg(cfg.ip, QString::number(cfg.tcp_port), mode_desc),
                    SL("Check that the device or gateway listens on TCP port %1 and accepts another client.")
                        .arg(cfg.tcp_port)};
        if (has("unreach") || has("route"))
            return {SL("NETWORK UNREACHABLE"), SL("No network route to %1 (%2).").arg(cfg.ip, mode_desc),
                    SL("Check the cable, the PC's address and subnet, and any router between.")};
        if (has("host not found"))
            return {SL("HOST NOT FOUND"),
                    SL("The host name %1 (port %2, %3) is unknown.")
                        .arg(cfg.ip, QString::number(cfg.tcp_port), mode_desc),
                    SL("Check the spelling of %1 or enter the device's IP address instead of port %2's host name.")
                        .arg(cfg.ip, QString::number(cfg.tcp_port))};
        if (has("reply"))
            return {SL("PROTOCOL ERROR"), SL("The device sent a reply that does not fit: %1").arg(reason),
                    SL("Check the link kind (Modbus TCP or RTU over TCP) and the unit id.")};
        // Any network reason that matched none of the words above ends here as a time-out.
        return {SL("RESPONSE %1").arg(TIMEOUT_WORD()),
                SL("Device %1 did not answer in %2 ms at %3:%4 (%5).")
                    .arg(QString::number(cfg.device_id), ms_text(dt_ms), cfg.ip, QString::number(cfg.tcp_port),
                         mode_desc),
                SL("Check the unit id, the time-out and whether the device is powered.")};
    }
    const QString port_name = cfg.com_port.isEmpty() ? missing_port_text() : cfg.com_port;
    // A failure that took over a second counts as a time-out whatever its text says: a reason with
    // "crc" after 1200 ms is filed here, after 200 ms it is filed as a frame error below.
    if (has("time-out") || has("timed out") || has("no answer") || dt_ms > 1000.0)
        return {SL("SERIAL %1").arg(TIMEOUT_WORD()),
                SL("No answer on %1 from device %2.").arg(port_name, QString::number(cfg.device_id)),
                SL("Check the unit id, baud rate and frame, the RS-485 wiring (A/B) and the termination.")};
    if (has("crc") || has("reply"))
        return {SL("FRAME / NOISE ERROR"), SL("Damaged or foreign frames on %1.").arg(port_name),
                SL("Check the baud rate and frame, shielding and grounding, and that only one master talks.")};
    // "No serial port chosen" arrives with a time of 0, passes the two tests above and matches
    // "serial port" here.
    if (has("cannot") || has("permis") || has("serial port"))
        return {SL("PORT ERROR"), SL("The port %1 cannot be used.").arg(port_name),
                SL("Check that the adapter is plugged in and that no other program holds the port.")};
    return {SL("SERIAL ERROR"), SL("Device %1 on %2 failed to answer.").arg(QString::number(cfg.device_id), port_name),
            SL("Check the device and the serial settings.")};
}

} // namespace orlune
