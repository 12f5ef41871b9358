#include "tools/slave_sim_datastore.h"

#include <algorithm>

namespace orlune::slave_sim {

SimDatastore::SimDatastore(int num_regs_bit, int num_regs_reg, int device_id)
    : _num_bit(std::max(0, num_regs_bit)), _num_reg(std::max(0, num_regs_reg)), _did(device_id),
      _coils(static_cast<size_t>(_num_bit), 0), _discrete(static_cast<size_t>(_num_bit), 0),
      _holding(static_cast<size_t>(_num_reg), 0), _input(static_cast<size_t>(_num_reg), 0)
{
}

int SimDatastore::_num_for_fc(int fc) const
{
    return is_bit_table(fc) ? _num_bit : _num_reg;
}

const std::vector<quint16> *SimDatastore::table(int fc) const
{
    switch (fc) {
    case FC_COIL: return &_coils;
    case FC_DI: return &_discrete;
    case FC_HR: return &_holding;
    case FC_IR: return &_input;
    default: return nullptr;
    }
}

std::vector<quint16> *SimDatastore::table(int fc)
{
    return const_cast<std::vector<quint16> *>(static_cast<const SimDatastore *>(this)->table(fc));
}

bool SimDatastore::fits(int fc, int start, qsizetype count) const
{
    return table(fc) && start >= 0 && count >= 0 && qsizetype(start) + count <= qsizetype(_num_for_fc(fc));
}

QVector<quint16> SimDatastore::get_values(int fc, int start, int count) const
{
    const auto *t = table(fc);
    if (!t || start < 0)
        return {};
    const qsizetype n = std::min<qsizetype>(count, qsizetype(_num_for_fc(fc)) - start);
    if (n <= 0)
        return {};
    std::lock_guard guard(_lock);
    return QVector<quint16>(t->begin() + start, t->begin() + start + n);
}

void SimDatastore::set_value(int fc, int index, int value)
{
    set_values(fc, index, QVector<int>{value});
}

void SimDatastore::set_values(int fc, int index, const QVector<int> &values)
{
    if (values.isEmpty() || !fits(fc, index, values.size()))
        return;
    const bool bits = is_bit_table(fc);
    std::lock_guard guard(_lock);
    auto *t = table(fc);
    for (qsizetype i = 0; i < values.size(); ++i)
        (*t)[size_t(index + i)] = bits ? quint16(values[i] != 0) : quint16(values[i] & 0xFFFF);
}

void SimDatastore::reset()
{
    std::lock_guard guard(_lock);
    for (auto *t : {&_coils, &_discrete, &_holding, &_input})
        std::fill(t->begin(), t->end(), 0);
}

void SimDatastore::set_on_access(std::function<void()> hook)
{
    std::lock_guard guard(_lock);
    _on_access = std::move(hook);
}

void SimDatastore::set_server_reading(bool on)
{
    std::lock_guard guard(_lock);
    _server_reading = on;
}

bool SimDatastore::server_reading() const
{
    std::lock_guard guard(_lock);
    return _server_reading;
}

bool SimDatastore::server_read(int fc, int start, int count, QVector<quint16> *out) const
{
    std::function<void()> hook;
    {
        std::lock_guard guard(_lock);
        if (_server_reading)
            hook = _on_access;
    }
    if (hook) {
        try {
            hook();
        } catch (...) {
            // a failing hook must not change the client's answer
        }
    }
    if (!out || count < 0 || !fits(fc, start, count))
        return false;
    std::lock_guard guard(_lock);
    const auto *t = table(fc);
    *out = QVector<quint16>(t->begin() + start, t->begin() + start + count);
    return true;
}

bool SimDatastore::server_write(int fc, int start, const QVector<quint16> &values)
{
    if (!fits(fc, start, values.size()))
        return false;
    const bool bits = is_bit_table(fc);
    std::lock_guard guard(_lock);
    auto *t = table(fc);
    for (qsizetype i = 0; i < values.size(); ++i)
        (*t)[size_t(start + i)] = bits ? quint16(values[i] != 0) : values[i];
    return true;
}

} // namespace orlune::slave_sim
