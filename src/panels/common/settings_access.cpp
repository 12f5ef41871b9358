#include "panels/common/settings_access.h"

#include "core/register_refs.h"
#include "core/scramble.h"
#include "panels/common/panel_helpers.h"

#include <QThread>

namespace orlune::settings_access {

namespace {

// "HR 40901" or "HR 40901-40904".
QString range_text(int address, int count)
{
    const int first = hr_ref(address);
    return count > 1 ? SL("HR %1-%2").arg(first).arg(first + count - 1) : SL("HR %1").arg(first);
}

// Each register of `writes` by its number: "HR 40742".
QStringList registers_text(const QList<QPair<int, quint16>> &writes)
{
    QStringList out;
    for (const auto &w : writes)
        out.append(range_text(w.first, 1));
    return out;
}

// "the peak settings (HR 40741-40743)", or the range alone.
QString subject(const QString &what, int address, int count)
{
    return what.isEmpty() ? range_text(address, count) : SL("%1 (%2)").arg(what, range_text(address, count));
}

// A write that did not go through, in the one wording of a write's
// failure, with the writes of its run around it.
QString write_failed_text(const QString &subject, const ModbusResult &r, const QStringList &before,
                          const QStringList &after)
{
    return write_failure_text(SL("writing %1").arg(subject), r, before, after);
}

// An answer that is not the write's success: an error reply (or one that
// makes no sense), so the module is there. A request refused before it was
// sent tells nothing.
bool answered_without_taking(const ModbusResult &r)
{
    return !r.is_ok() && r.is_answer();
}

} // namespace

void set_error(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

namespace {
thread_local Hearing *innermost_hearing = nullptr;
}

Hearing::Hearing() : _outer(innermost_hearing) { innermost_hearing = this; }

Hearing::~Hearing() { innermost_hearing = _outer; }

void Hearing::note(const ModbusResult &result)
{
    const bool went_out = write_outcome(result) != WriteOutcome::NotSent;
    for (Hearing *h = innermost_hearing; h; h = h->_outer) {
        h->_last = result;
        h->_went_out = h->_went_out || went_out;
    }
}

std::optional<QVector<quint16>> read_holding(ModbusClient &client, int unit_id, int address, int count,
                                             const QString &what, QString *error, bool *refused)
{
    const ModbusResult r = client.read_holding_registers(address, count, unit_id);
    Hearing::note(r);
    if (r.is_ok() && r.registers.size() >= count)
        return r.registers.mid(0, count);
    if (refused)
        *refused = r.is_ok() || r.is_exception() || r.is_short_reply();
    set_error(error, SL("Reading %1 failed: %2")
                         .arg(subject(what, address, count),
                              r.is_ok() ? SL("the module answered %1 of %2 values").arg(r.registers.size()).arg(count)
                                        : r.describe()));
    return std::nullopt;
}

QString written_name(const QString &what, int address, int count) { return subject(what, address, count); }

bool write_each(ModbusClient &client, int unit_id, const QList<QPair<int, quint16>> &writes, int gap_ms,
                const QString &what, QString *error, bool *refused, const QStringList &went_in,
                const QStringList &not_yet)
{
    if (refused)
        *refused = false;
    for (int i = 0; i < writes.size(); ++i) {
        const int address = writes[i].first;
        const ModbusResult r = client.write_register(address, writes[i].second, unit_id);
        Hearing::note(r);
        if (!r.is_ok()) {
            if (refused)
                *refused = answered_without_taking(r);
            // The registers of this group around it by their numbers alone
            // (the failure names the group).
            const QStringList before = went_in + registers_text(writes.mid(0, i));
            const QStringList after = registers_text(writes.mid(i + 1)) + not_yet;
            set_error(error, write_failed_text(subject(what, address, 1), r, before, after));
            return false;
        }
        if (writes.size() > 1 && gap_ms > 0)
            QThread::msleep(static_cast<unsigned long>(gap_ms));
    }
    return true;
}

} // namespace orlune::settings_access
