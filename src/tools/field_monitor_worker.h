#pragma once
// The field monitor's polling worker. It lives in a thread of its own for the
// window's whole life, keeps one Modbus client per link (its own pool, not the
// main window's counting client), groups neighbouring channels of one device
// into block reads and reports every row and every pass by queued signals.
//
// Threads: poll_cycle and everything it calls run in the worker's thread, one
// pass at a time. stop() and close_all_clients() may be called directly from
// the GUI thread at any moment; close_all_clients() ends a request in flight
// (the link layer's close does that), which then fails like any lost link.

#include "modbus/link_description.h"
#include "modbus/modbus_client.h"
#include "tools/field_monitor_diag.h"
#include "tools/field_monitor_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace orlune {

// The link a channel is read over, with the given response time-out and no
// retries (the monitor never repeats a request by itself).
LinkDescription channel_link(const ChannelConfig &cfg, double timeout_s);
// One read of `count` items from the wire address `wire_start` at the
// channel's unit, by its register type (3, 4, 1, anything else: 2).
ModbusResult channel_read(ModbusClient &client, const ChannelConfig &cfg, int wire_start, int count);

class FieldMonitorWorker : public QObject {
    Q_OBJECT
public:
    FieldMonitorWorker();
    ~FieldMonitorWorker() override;

    // One pass over a snapshot of the table (copies made by the window).
    // Always ends with exactly one cycle_completed unless refused at entry
    // because a stop was already requested.
    void poll_cycle(const QList<ChannelConfig> &configs, int gap_ms = 20);
    // poll_cycle, then pass_finished(generation) after the pass's own signals.
    void run_pass(const QList<ChannelConfig> &configs, int gap_ms, int generation);

    // (client, no text) or (no client, the reason). Caller holds the link lock.
    std::pair<ModbusClientPtr, QString> _get_or_create_client(const ChannelConfig &config);
    void _execute_block_read(const QList<ChannelConfig> &block_rows);
    void _handle_block_success(const QList<ChannelConfig> &block_rows, const ModbusResult &res, double dt_ms);
    void _handle_block_failure(const QList<ChannelConfig> &block_rows, const QString &reason, double dt_ms);
    std::tuple<QString, QString, QString> _classify_error(const ChannelConfig &cfg, const QString &reason,
                                                          double dt_ms) const;

    // Groups the enabled rows, in table order, into blocks of one read each.
    static QList<QList<ChannelConfig>> group_blocks(const QList<ChannelConfig> &enabled_rows);

    // What the pool holds for a link key (tests and diagnostics only).
    ModbusClientPtr pooled_client(const QString &conn_key) const;
    int pool_size() const;

    std::atomic<bool> _stop_flag{false};
    std::mutex _stop_lock;
    std::condition_variable _stop_wake;
    // Waits `ms`, or less when stop() comes; false when stopped.
    bool _pause_unless_stopped(int ms);
    std::atomic<int> _tx_count{0};
    std::atomic<int> _rx_count{0};
    std::atomic<int> _err_count{0};
    QHash<int, int> _fail_counts;
    QHash<int, QString> _last_values;

public Q_SLOTS:
    void stop();
    void close_all_clients();

Q_SIGNALS:
    void channel_updated(int row_id, const QString &val_str, const QString &raw_str, const QString &badge,
                         const QString &color_hex, double dt_ms, bool is_err);
    void cycle_completed(double cycle_dt_ms, int active_count, int tx, int rx, int errs);
    void diagnostic_event_logged(orlune::DiagEventPtr evt);
    // Every pass the window hands over ends with this, also a refused one.
    void pass_finished(int generation);

private:
    std::mutex &link_lock(const QString &key);

    // Pool in the order links were added, guarded by _clients_lock.
    std::vector<std::pair<QString, ModbusClientPtr>> _clients;
    mutable std::mutex _clients_lock;
    // One lock per link, created on the link's first block and kept.
    std::vector<std::pair<QString, std::unique_ptr<std::mutex>>> _locks;
};

} // namespace orlune
