#pragma once
// A loopback device that answers like the energy-meter gateway: the
// identification block (uid 12, hardware 3), serial number and version text,
// value and scaler blocks of either meter model, billing records, the
// communication registers. Requests are recorded as (function, address,
// count).

#include "loopback_device.h"

#include <QMutex>
#include <QPair>
#include <QVector>

namespace orlune::test {

inline QVector<quint16> gateway_text(const QByteArray &text, int registers)
{
    QVector<quint16> out(registers, 0);
    for (int i = 0; i < text.size() && i / 2 < registers; ++i)
        out[i / 2] |= static_cast<quint16>(static_cast<quint8>(text[i]) << (i % 2 ? 8 : 0));
    return out;
}

inline void put32(QVector<quint16> &block, int offset, qint64 value)
{
    const quint32 v = static_cast<quint32>(value);
    block[offset] = static_cast<quint16>(v & 0xFFFF);
    block[offset + 1] = static_cast<quint16>(v >> 16);
}

inline quint16 s16(int v) { return static_cast<quint16>(static_cast<qint16>(v)); }

// One request as the device saw it: function code, protocol address and
// the count of a read (the value of a single write).
struct SeenRequest {
    int function = 0;
    int address = 0;
    int count = 0;
    friend bool operator==(const SeenRequest &, const SeenRequest &) = default;
};

inline char *toString(const SeenRequest &r)
{
    return qstrdup(QByteArray("(fc %1, address %2, count %3)")
                       .replace("%1", QByteArray::number(r.function))
                       .replace("%2", QByteArray::number(r.address))
                       .replace("%3", QByteArray::number(r.count))
                       .constData());
}

struct RequestLog {
    QMutex mutex;
    QVector<SeenRequest> seen;
    // Takes its hook off the device when it goes, before the locals the
    // hook writes to, while a panel may still be polling.
    LoopbackDevice *device = nullptr;
    ~RequestLog()
    {
        if (device)
            device->set_request_count_hook({});
    }
    void attach(LoopbackDevice &dev)
    {
        device = &dev;
        dev.set_request_count_hook([this](int fc, int addr, int count) { record(fc, addr, count); });
    }
    void record(int fc, int addr, int count)
    {
        QMutexLocker lock(&mutex);
        seen.append({fc, addr, count});
    }
    // Function code and address of each request since the last take.
    QVector<QPair<int, int>> take()
    {
        QVector<QPair<int, int>> out;
        for (const SeenRequest &r : take_counted())
            out.append({r.function, r.address});
        return out;
    }
    QVector<SeenRequest> take_counted()
    {
        QMutexLocker lock(&mutex);
        auto out = seen;
        seen.clear();
        return out;
    }
    int size()
    {
        QMutexLocker lock(&mutex);
        return static_cast<int>(seen.size());
    }
};

// Identification, version text and one recognisable value per block:
// active energy 567 at scaler -4 (0.0567), frequency 4999 at -2 (49.990).
inline void load_gateway(LoopbackDevice &dev, const QByteArray &version = "V3", int unit = 1)
{
    dev.write_identification(QStringLiteral("Energy meter gateway"), 12, 3, 1, 0);
    dev.set_holding(100, {static_cast<quint16>(unit), 7, 0});
    QVector<quint16> ident = gateway_text("SN-0042", 8);
    ident += gateway_text(version, 1);
    ident += 0;
    dev.set_input(0, ident);

    QVector<quint16> energy(16, 0), energy_scalers(16, 0);
    put32(energy, 0, 567);
    put32(energy, 4, -1234567);
    for (int k = 0; k < 16; k += 2) {
        energy_scalers[k] = s16(-4);
        energy_scalers[k + 1] = 30;
    }
    dev.set_input(20, energy);
    dev.set_input(120, energy_scalers);

    QVector<quint16> demand(14, 0);
    put32(demand, 0, 500);
    put32(demand, 2, 7);
    demand[4] = 2024; demand[5] = 3; demand[6] = 5;   // default model: active demand date
    demand[7] = 2023; demand[8] = 2; demand[9] = 29;  // not a date
    dev.set_input(40, demand);
    dev.set_input(140, {s16(-3), 27, 2, 28});

    QVector<quint16> instant(30, 0), instant_scalers(30, 0);
    put32(instant, 0, 4999);
    for (int k = 0; k < 30; k += 2) {
        instant_scalers[k] = s16(k == 0 ? -2 : -3);
        instant_scalers[k + 1] = k == 0 ? 44 : 35;
    }
    dev.set_input(60, instant);
    dev.set_input(160, instant_scalers);
    // The demand scaler block maps only its four registers, as some
    // gateways do: a longer read is refused (illegal data address).
    dev.set_counted_refusal([](int fc, int addr, int count) { return fc == 4 && addr == 140 && count > 4 ? 2 : 0; });
}

// n billing records: value 1000 + i at scaler -3 in Wh; the ready coil set.
inline void load_billing(LoopbackDevice &dev, int n)
{
    QVector<quint16> values(2 * n, 0), scalers(2 * n, 0);
    for (int i = 0; i < n; ++i) {
        put32(values, 2 * i, 1000 + i);
        scalers[2 * i] = s16(-3);
        scalers[2 * i + 1] = 30;
    }
    dev.set_coils(0, {true});
    dev.set_input(199, {static_cast<quint16>(n)});
    if (n > 0) {
        dev.set_input(200, values);
        dev.set_input(500, scalers);
    }
}

} // namespace orlune::test
