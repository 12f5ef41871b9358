/*
 * Gives tests a worker and panels that count what happens to them. The worker's slots and poll
 * steps talk to the device and keep atomic counters, while the panel template hands out that
 * worker from create_worker() and records the timing and write callbacks it receives. Two thin
 * subclasses bind the template to the digital and analog bases and count one refresh hook each. A
 * test queues work with invoke() and then reads the counters and the writes list.
 */
#pragma once
// A small module panel on each base, with a worker that reads two holding
// register pairs per poll cycle, for exercising the shared panel machinery
// against a loopback device.

#include "panels/common/panel_common.h"
#include "panels/common/panel_worker_base.h"

#include <QLabel>
#include <QVBoxLayout>

#include <atomic>

namespace orlune::test {

class TestWorker : public PanelWorkerBase {
public:
    enum Op { OpLatchReset = 1, OpSetpoints = 2 };

    // Atomic because the poll steps change them in the worker's thread while a test may read them
    // from its own.
    std::atomic<int> steps{0};
    std::atomic<int> running{0};
    std::atomic<int> max_running{0};
    std::atomic<int> last_unit{-1};

    // Run in the worker thread (queue them with invoke()).
    void latch_reset(int coil)
    {
        // The coil is zero-based here but one-based in the texts: coil 0 is reported as "the latch
        // on coil 1".
        const ResetPulse pulse = pulse_reset_coil(coil);
        report_write(OpLatchReset, pulse.done(),
                     reset_pulse::failure_text(pulse, QStringLiteral("the latch on coil %1").arg(coil + 1), coil + 1,
                                               QStringLiteral("the latch counter"), QString()));
    }
    void write_setpoints(const QVector<QPair<int, qint64>> &pairs)
    {
        QString error;
        const bool ok = write_batch_checked(pairs, &error);
        report_write(OpSetpoints, ok, error);
    }
    template <class F>
    void invoke(F f)
    {
        // Queued even when called from the worker's own thread, so f has not run yet when this
        // returns; whatever it captures must live until then.
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    }

protected:
    int poll_step_count() const override { return 2; }
    bool poll_step(int step) override
    {
        const int now = ++running;
        int seen = max_running.load();
        // Raises the high-water mark without losing a concurrent update: a failed exchange reloads
        // seen and the test repeats. Steps that never overlap leave it at 1; two at once make it
        // 2.
        while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
        }
        ++steps;
        last_unit = unit_id();
        // Step 0 reads registers 0 and 1, step 1 reads 10 and 11.
        const ModbusResult r = client()->read_holding_registers(step == 0 ? 0 : 10, 2, unit_id());
        --running;
        return check(r);
    }
};

struct WriteReport {
    int op;
    bool ok;
    QString message;
};

template <class Base>
class TestPanelT : public Base {
public:
    explicit TestPanelT(int uid, const QString &title, QWidget *parent = nullptr) : Base(parent), _uid(uid)
    {
        auto *layout = new QVBoxLayout(this);
        title_widget = new QLabel(this);
        layout->addWidget(title_widget);
        this->bind_title_label(title_widget, title);
        this->status_label = new QLabel(this);
        this->timing_label = new QLabel(this);
        auto *row = new QHBoxLayout;
        row->addWidget(this->status_label);
        row->addWidget(this->timing_label);
        layout->addLayout(row);
        this->set_offline_status(this->status_label);
        this->reset_timing_label(this->timing_label);
    }

    int module_uid() const override { return _uid; }
    // The unchecked cast holds because create_worker() makes nothing but a TestWorker.
    TestWorker *test_worker() const { return static_cast<TestWorker *>(this->_worker_object()); }

    using Base::emit_poll;
    using Base::start_worker_session;

    QLabel *title_widget = nullptr;
    bool make_workers = true;
    int workers_created = 0;
    int timing_calls = 0;
    int before_refresh_calls = 0;
    int holding_refresh_calls = 0;
    QVector<WriteReport> writes;

protected:
    PanelWorkerBase *create_worker() override
    {
        // Lets a test play a panel without a worker; such a call is not counted in
        // workers_created.
        if (!make_workers)
            return nullptr;
        ++workers_created;
        return new TestWorker;
    }
    void on_timing(double ms) override
    {
        ++timing_calls;
        Base::on_timing(ms);
    }
    // Only records the outcome and, unlike on_timing(), does not pass it on to Base.
    void on_write_done(int op, bool ok, const QString &message) override { writes.append({op, ok, message}); }

private:
    int _uid;
};

class TestDigitalPanel : public TestPanelT<DigitalPanelBase> {
public:
    using TestPanelT::TestPanelT;
    using DigitalPanelBase::_request_poll;

protected:
    void _before_refresh_restart() override { ++before_refresh_calls; }
};

class TestAnalogPanel : public TestPanelT<AnalogPanelBase> {
public:
    using TestPanelT::TestPanelT;

protected:
    void request_holding_refresh() override { ++holding_refresh_calls; }
};

} // namespace orlune::test
