#pragma once
// A loopback device that answers like the load-cell module, and a load-cell
// panel attached to it, for the panel and dialog tests.

#include "loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/loadcell/panel_1ld.h"

#include <QList>
#include <QTest>
#include <QPair>

#include <memory>
#include <mutex>

namespace orlune::test {

constexpr int FC_COIL_READ = 1, FC_DI = 2, FC_HR = 3, FC_IR = 4, FC_COIL = 5, FC_REG = 6;

inline QVector<quint16> s32_words(qint64 v)
{
    const auto w = s32_words_checked(v);
    return {(*w)[0], (*w)[1]};
}

inline QVector<quint16> float_pair(double v)
{
    const auto w = encode_float_words(v);
    return {(*w)[0], (*w)[1]};
}

// Scale mode, weight 250000 (12.5 as float, 1234 as 16-bit), stable.
inline void load_loadcell(LoopbackDevice &d, int unit)
{
    d.write_identification(QStringLiteral("Load cell test module"), ld1::MODULE_UID, 1, 0, 0);
    d.set_input(ld1::AI_INT16_ADDR, {1234});
    d.set_input(ld1::AI_FLOAT_ADDR, float_pair(12.5));
    d.set_input(ld1::AI_RAW_ADDR, s32_words(250000));
    d.set_discrete(ld1::DI_STABLE_FLAG_ADDR, {true});
    d.set_holding(ld1::AI_GAIN_ADDR, float_pair(1.0));
    d.set_holding(ld1::LOADCELL_MODE_ADDR, {0, 1, 3, 5, 20});
    d.set_holding(ld1::PEAK_THRESHOLD_ADDR, {500, 0, 100, 0});
    d.set_holding(ld1::AI_MASTER_MODE_ADDR, {1, 2, 100, 1});
    d.set_holding(100, {quint16(unit), 9, 0, 1, 500});
}

// Every request the device sees; detaches itself when it goes.
struct RequestLog {
    std::mutex m;
    QList<QPair<int, int>> seen;
    LoopbackDevice *device = nullptr;
    ~RequestLog()
    {
        if (device)
            device->set_request_hook({});
    }
    void attach(LoopbackDevice &d)
    {
        device = &d;
        d.set_request_hook([this](int fc, int a) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, a});
        });
    }
    // Whether the device has seen a request since the last take().
    bool any()
    {
        std::lock_guard<std::mutex> lock(m);
        return !seen.isEmpty();
    }
    QList<QPair<int, int>> take()
    {
        std::lock_guard<std::mutex> lock(m);
        return std::exchange(seen, {});
    }
    // Only the requests of function code fc, in order.
    QList<int> take(int fc)
    {
        QList<int> out;
        for (const auto &r : take())
            if (r.first == fc)
                out.append(r.second);
        return out;
    }
};

// A panel attached to its own device and client.
struct AttachedPanel {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, 1};
    ModbusClientPtr client;
    std::unique_ptr<Ch1ldPanel> panel;
    RequestLog log;
    // How long the client waits for an answer.
    double time_out_s = 0.5;

    bool open(int poll_ms = 50, const std::function<void(LoopbackDevice &)> &tweak = {})
    {
        if (!device.start())
            return false;
        load_loadcell(device, 1);
        if (tweak)
            tweak(device);
        client = make_modbus_client(device.link(time_out_s, 0));
        if (!client->connect())
            return false;
        log.attach(device);
        panel = std::make_unique<Ch1ldPanel>();
        panel->attach_client(client, 1, QStringLiteral("tcp"), poll_ms);
        // The attach's reads are the worker's; the polls follow them.
        return QTest::qWaitFor([this] { return !panel->take_reads_pending(); }, 10000);
    }
    ~AttachedPanel()
    {
        if (panel)
            panel->detach_client();
        panel.reset();
        if (client)
            client->close();
    }
};

} // namespace orlune::test
