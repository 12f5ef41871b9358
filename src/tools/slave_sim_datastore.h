#pragma once
// The slave simulator's register image: coils, discrete inputs, holding and
// input registers of one simulated unit, shared by the window (GUI thread)
// and the server (its own thread) under one lock.
//
// Addressing: entry i of a table is protocol address i and is shown as
// i + 1. A client's run starts at 0..65535 (a 16-bit field) and may go on
// past 65535 for the rest of its count; register entries beyond that reach
// belong to the window alone.

#include <QVector>

#include <functional>
#include <mutex>
#include <vector>

namespace orlune::slave_sim {

// Table ids are the function codes that read the table.
constexpr int FC_COIL = 1;
constexpr int FC_DI = 2;
constexpr int FC_HR = 3;
constexpr int FC_IR = 4;

constexpr int NUM_REGS_BIT = 65000;
constexpr int NUM_REGS_REG = 128000;

inline bool is_bit_table(int fc) { return fc == FC_COIL || fc == FC_DI; }

class SimDatastore {
public:
    explicit SimDatastore(int num_regs_bit = NUM_REGS_BIT, int num_regs_reg = NUM_REGS_REG, int device_id = 1);
    SimDatastore(const SimDatastore &) = delete;
    SimDatastore &operator=(const SimDatastore &) = delete;

    int device_id() const { return _did; }
    int _num_for_fc(int fc) const;

    // The window's read: up to `count` entries from `start`, cut at the
    // table's end; empty when nothing is left or on a bad table id. Bits come
    // as 0/1. Never reported through the access hook.
    QVector<quint16> get_values(int fc, int start, int count) const;
    // Writes only when the whole run lies inside the table; otherwise nothing.
    // Bits take any non-zero value as on, registers their low 16 bits.
    void set_value(int fc, int index, int value);
    void set_values(int fc, int index, const QVector<int> &values);

    // Every entry back to off / 0, in place: a server that serves this image
    // and the window go on seeing one and the same image.
    void reset();

    // Access hook: called once per server read of a table, in the server's
    // thread, before the range check and without the lock held. Must not
    // block and must not touch widgets. Replace it only while no server
    // reads (or accept that a read in flight may still call the old one).
    void set_on_access(std::function<void()> hook);
    void set_server_reading(bool on);
    bool server_reading() const;

    // The server's side. server_read reports the read through the hook when
    // tracking is on, then copies the run: false (nothing copied) when the run
    // does not lie inside the table. server_write is all or nothing.
    bool server_read(int fc, int start, int count, QVector<quint16> *out) const;
    bool server_write(int fc, int start, const QVector<quint16> &values);

private:
    const std::vector<quint16> *table(int fc) const;
    std::vector<quint16> *table(int fc);
    bool fits(int fc, int start, qsizetype count) const;

    const int _num_bit;
    const int _num_reg;
    const int _did;

    mutable std::mutex _lock;   // guards the four tables, the switch and the hook
    std::vector<quint16> _coils, _discrete, _holding, _input;
    bool _server_reading = false;
    std::function<void()> _on_access;
};

} // namespace orlune::slave_sim
