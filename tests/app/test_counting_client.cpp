// The counting client against a real Modbus device on loopback. The inner
// client is the real link client, seen through a thin recorder that notes
// when each request ran and counts input flushes (a TCP link has no serial
// input to flush, so the recorder claims one to make the flushes visible).

#include "app/counting_modbus_client.h"
#include "app/main_window.h"

#include "loopback_device.h"
#include "window_fixture.h"

#include "modbus/link_description.h"
#include "modbus/link_door.h"
#include "modbus/send_condition.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Recorder : public ModbusClient {
public:
    explicit Recorder(ModbusClientPtr real) : real(std::move(real)) {}
    ModbusClientPtr real;
    std::mutex m;
    std::vector<std::pair<double, double>> spans;  // start, end of each request
    std::atomic<int> flushes{0};
    std::atomic<int> in_flight{0};
    std::atomic<int> max_in_flight{0};

    bool connect() override { return real->connect(); }
    void close() override { real->close(); }
    bool is_connected() const override { return real->is_connected(); }
    double timeout_s() const override { return real->timeout_s(); }
    void set_timeout_s(double s) override { real->set_timeout_s(s); }
    int retries() const override { return real->retries(); }
    void set_retries(int r) override { real->set_retries(r); }
    bool has_serial_port() const override { return true; }
    void flush_input() override { ++flushes; }
    QString describe() const override { return real->describe(); }

    template <typename F>
    ModbusResult timed(F f)
    {
        const int n = ++in_flight;
        int seen = max_in_flight.load();
        while (n > seen && !max_in_flight.compare_exchange_weak(seen, n)) {}
        const double start = now_s();
        ModbusResult r = f();
        const double end = now_s();
        --in_flight;
        std::lock_guard<std::mutex> g(m);
        spans.emplace_back(start, end);
        return r;
    }
    ModbusResult read_coils(int a, int c, int u) override { return timed([&] { return real->read_coils(a, c, u); }); }
    ModbusResult read_discrete_inputs(int a, int c, int u) override { return timed([&] { return real->read_discrete_inputs(a, c, u); }); }
    ModbusResult read_holding_registers(int a, int c, int u) override { return timed([&] { return real->read_holding_registers(a, c, u); }); }
    ModbusResult read_input_registers(int a, int c, int u) override { return timed([&] { return real->read_input_registers(a, c, u); }); }
    ModbusResult write_coil(int a, bool v, int u) override { return timed([&] { return real->write_coil(a, v, u); }); }
    ModbusResult write_coils(int a, const QVector<bool> &v, int u) override { return timed([&] { return real->write_coils(a, v, u); }); }
    ModbusResult write_register(int a, quint16 v, int u) override { return timed([&] { return real->write_register(a, v, u); }); }
    ModbusResult write_registers(int a, const QVector<quint16> &v, int u) override { return timed([&] { return real->write_registers(a, v, u); }); }
};

struct Counts {
    std::atomic<int> attempts{0};
    std::atomic<int> successes{0};
};

} // namespace

class TestCountingClient : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

    std::shared_ptr<Recorder> connected_recorder(LoopbackDevice &dev)
    {
        auto real = make_modbus_client(dev.link(0.3));
        if (!real || !real->connect())
            return nullptr;
        return std::make_shared<Recorder>(real);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void serialises_and_keeps_the_gap()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        dev.set_holding(100, {1, 2, 3});
        auto rec = connected_recorder(dev);
        QVERIFY(rec);
        Counts counts;
        CountingModbusClient client(
            rec, [] { return 0; }, [&](int) { ++counts.attempts; }, [&](int) { ++counts.successes; },
            std::make_shared<LinkTurn>(), [] { return 0.02; });

        const double t0 = now_s();
        auto first = client.read_holding_registers(100, 3, 1);
        QVERIFY2(first.is_ok(), qPrintable(first.describe()));
        QCOMPARE(first.registers, QVector<quint16>({1, 2, 3}));
        // The first request through a fresh wrapper is not held back.
        QVERIFY(rec->spans.front().first - t0 < 0.015);

        QCOMPARE(first.wire_seq, quint64(1));
        // Requests of several threads: each is numbered once, in the order
        // they ended, whichever thread asked.
        std::mutex seq_mutex;
        std::set<quint64> numbers;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    const ModbusResult r = client.read_holding_registers(100, 3, 1);
                    QVERIFY(r.is_ok());
                    std::lock_guard<std::mutex> guard(seq_mutex);
                    numbers.insert(r.wire_seq);
                }
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(int(numbers.size()), 20);
        QCOMPARE(*numbers.begin(), quint64(2));
        QCOMPARE(*numbers.rbegin(), quint64(21));
        QCOMPARE(client.wire_ledger()->newest(), quint64(21));
        QCOMPARE(client.wire_ledger()->run_now(), 0);

        QCOMPARE(rec->max_in_flight.load(), 1);
        QCOMPARE(int(rec->spans.size()), 21);
        auto spans = rec->spans;
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            QVERIFY2(spans[i].first - spans[i - 1].second >= 0.019,
                     qPrintable(QString::number(spans[i].first - spans[i - 1].second)));
        QCOMPARE(counts.attempts.load(), 21);
        QCOMPARE(counts.successes.load(), 21);
        QCOMPARE(rec->flushes.load(), 21);  // one before each request, none after successes
    }

    void error_results_and_link_failures()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        auto rec = connected_recorder(dev);
        QVERIFY(rec);
        Counts counts;
        CountingModbusClient client(
            rec, [] { return 0; }, [&](int) { ++counts.attempts; }, [&](int) { ++counts.successes; },
            std::make_shared<LinkTurn>(), [] { return 0.0; });

        // An exception response: counted as an attempt, flushed after, handed back unchanged.
        dev.set_exception(2);
        auto res = client.read_input_registers(0, 2, 1);
        QVERIFY(res.is_exception());
        QCOMPARE(res.exception_code, 2);
        QCOMPARE(counts.attempts.load(), 1);
        QCOMPARE(counts.successes.load(), 0);
        QCOMPARE(rec->flushes.load(), 2);

        // A short answer in good order is the device's answer: a success,
        // no flush after it, the words that came handed back.
        dev.set_exception(0);
        dev.set_input(0, {11, 22});
        dev.set_reply_word_limit(1);
        res = client.read_input_registers(0, 2, 1);
        QVERIFY(res.is_short_reply());
        QCOMPARE(res.registers, QVector<quint16>{11});
        QCOMPARE(counts.attempts.load(), 2);
        QCOMPARE(counts.successes.load(), 1);
        QCOMPARE(rec->flushes.load(), 3);
        dev.set_reply_word_limit(0);

        // A silent device: a time-out is an error result, flushed after too.
        dev.set_silent(true);
        QVERIFY(client.read_input_registers(0, 2, 1).is_timeout());
        QCOMPARE(counts.attempts.load(), 3);
        QCOMPARE(rec->flushes.load(), 5);

        // The ledger: an exception reply and a short answer are answers; the
        // time-out is the first of a run.
        const std::shared_ptr<const WireLedger> ledger = client.wire_ledger();
        QCOMPARE(ledger->newest(), quint64(3));
        QCOMPARE(ledger->run_ending_at(1), std::optional<int>(0));
        QCOMPARE(ledger->run_ending_at(2), std::optional<int>(0));
        QCOMPARE(ledger->run_ending_at(3), std::optional<int>(1));
        QVERIFY(ledger->answered_after(1));
        QVERIFY(!ledger->answered_after(2));

        // The link is gone: the attempt counts, nothing else happens after it.
        rec->real->close();
        const ModbusResult gone = client.write_register(5, 1, 1);
        QVERIFY(gone.is_link_failure());
        // No answer either: the run goes on, counted from a floor if asked.
        QCOMPARE(gone.wire_seq, quint64(4));
        QCOMPARE(ledger->run_now(), 2);
        QCOMPARE(ledger->run_now(3), 1);
        QCOMPARE(ledger->run_ending_at(9), std::optional<int>());
        QCOMPARE(counts.attempts.load(), 4);
        QCOMPARE(counts.successes.load(), 1);
        QCOMPARE(rec->flushes.load(), 6);
    }

    void gap_is_measured_from_the_last_request_that_returned()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        auto rec = connected_recorder(dev);
        QVERIFY(rec);
        CountingModbusClient client(rec, [] { return 0; }, {}, {}, std::make_shared<LinkTurn>(),
                                    [] { return 0.15; });
        QVERIFY(client.read_coils(0, 4, 1).is_ok());
        const double returned = rec->spans.back().second;
        rec->real->close();
        QVERIFY(client.read_coils(0, 4, 1).is_link_failure());
        QVERIFY(rec->real->connect());
        // The failed request above did not move the mark: this one may start
        // right after 150 ms from the first, not 150 ms after the failure.
        QVERIFY(client.read_coils(0, 4, 1).is_ok());
        const double gap = rec->spans.back().first - returned;
        QVERIFY2(gap >= 0.149 && gap < 0.15 + 0.25, qPrintable(QString::number(gap)));
    }

    void without_lock_no_flush_before_but_after_failure()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        auto rec = connected_recorder(dev);
        QVERIFY(rec);
        Counts counts;
        CountingModbusClient client(rec, [] { return 3; }, [&](int g) { counts.attempts += g; },
                                    [&](int g) { counts.successes += g; });
        QVERIFY(client.read_discrete_inputs(0, 8, 1).is_ok());
        QCOMPARE(rec->flushes.load(), 0);
        dev.set_exception(1);
        QVERIFY(client.read_discrete_inputs(0, 8, 1).is_exception());
        QCOMPARE(rec->flushes.load(), 1);
        QCOMPARE(counts.attempts.load(), 6);
        QCOMPARE(counts.successes.load(), 3);
    }

    void throwing_reports()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        auto rec = connected_recorder(dev);
        QVERIFY(rec);
        auto lock = std::make_shared<LinkTurn>();
        CountingModbusClient client(
            rec, [] { return 0; }, [](int) { throw std::runtime_error("attempt report"); },
            [](int) { throw std::runtime_error("success report"); }, lock);
        // The attempt report's failure is ignored; the success report's reaches the caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, client.write_coil(3, true, 1));
        QCOMPARE(dev.coils(3, 1), QVector<bool>({true}));
        QVERIFY(lock->try_lock());  // released on the way out
        lock->unlock();
    }

    void main_window_counts_and_drops_stale_generations()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        auto real = make_modbus_client(dev.link(0.5));
        QVERIFY(real->connect());
        MainWindow w;
        w._modbus_min_gap_s = 0.0;
        ModbusClientPtr wrapped = w._wrap_client_for_counting(real);
        QVERIFY(std::dynamic_pointer_cast<CountingModbusClient>(wrapped));
        QCOMPARE(w._wrap_client_for_counting(wrapped), wrapped);  // never wrapped twice
        QVERIFY(!w._wrap_client_for_counting(nullptr));

        QVERIFY(wrapped->read_holding_registers(0, 1, 1).is_ok());
        QCOMPARE(w.tx_count(), 1);
        QCOMPARE(w.rx_count(), 1);

        // A request that waits for the lock across a counter reset reports
        // under its old generation and is not counted.
        w._modbus_lock->lock();
        std::thread t([&] { QVERIFY(wrapped->read_holding_registers(0, 1, 1).is_ok()); });
        QTest::qWait(50);
        w._reset_comm_counters();
        w._modbus_lock->unlock();
        t.join();
        QCOMPARE(w.tx_count(), 0);
        QCOMPARE(w.rx_count(), 0);

        // Many workers at once: every request is counted exactly once.
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&] {
                for (int j = 0; j < 10; ++j)
                    QVERIFY(wrapped->read_coils(0, 2, 1).is_ok());
            });
        for (auto &x : workers)
            x.join();
        QCOMPARE(w.tx_count(), 40);
        QCOMPARE(w.rx_count(), 40);

        // A new lock for the window leaves the old wrapper's lock alone.
        auto old_lock = std::dynamic_pointer_cast<CountingModbusClient>(wrapped)->request_lock();
        w._modbus_lock = std::make_shared<LinkTurn>();
        old_lock->lock();
        auto next = w._wrap_client_for_counting(make_modbus_client(dev.link(0.5)));
        QVERIFY(next->connect());
        QVERIFY(next->read_coils(0, 1, 1).is_ok());
        old_lock->unlock();
        next->close();
        real->close();
    }

    // The link's door: while a panel's loss stands, a request nobody asked
    // for is held back whatever thread makes it, in words that name what
    // made the loss; one asked for goes out, and only an answer newer than
    // the failure opens the door again.
    void the_door_holds_back_what_nobody_asked_for_data()
    {
        QTest::addColumn<bool>("window_thread");
        QTest::addColumn<bool>("asked");
        QTest::newRow("a worker's request") << false << false;
        QTest::newRow("the window's request") << true << false;
        QTest::newRow("a worker's asked request") << false << true;
        QTest::newRow("the window's asked request") << true << true;
    }
    void the_door_holds_back_what_nobody_asked_for()
    {
        QFETCH(bool, window_thread);
        QFETCH(bool, asked);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        dev.set_holding(100, {7});
        auto rec = connected_recorder(dev);
        QVERIFY(rec);
        CountingModbusClient client(rec, [] { return 0; }, {}, {}, std::make_shared<LinkTurn>());
        const std::shared_ptr<LinkDoor> door = client.link_door();
        QVERIFY(door);
        QVERIFY(client.read_holding_registers(100, 1, 1).is_ok());
        const quint64 failure = client.wire_ledger()->newest();
        door->close(failure, QStringLiteral("the module did not answer the panel's poll"));
        // An answer no newer than the failure is no return of the link.
        door->answered(failure);
        QVERIFY(door->closed());

        const auto request = [&] {
            ModbusResult r;
            const auto make = [&] {
                std::optional<AskedRequest> mark;
                if (asked)
                    mark.emplace();
                r = client.write_register(100, 9, 1);
            };
            if (window_thread) {
                make();
            } else {
                std::thread t(make);
                t.join();
            }
            return r;
        };
        const int before = dev.request_count();
        const ModbusResult r = request();
        if (asked) {
            QVERIFY2(r.is_ok(), qPrintable(r.describe()));
            QCOMPARE(dev.request_count(), before + 1);
            QCOMPARE(dev.holding(100, 1), QVector<quint16>({9}));
            // Its answer came after the failure: the link is back.
            QVERIFY(!door->closed());
            return;
        }
        QVERIFY(r.held_back);
        QCOMPARE(r.kind, ModbusResultKind::InvalidRequest);
        QVERIFY2(r.message.contains(QStringLiteral("counts as lost (the module did not answer the panel's poll)")),
                 qPrintable(r.message));
        QCOMPARE(dev.request_count(), before);
        QCOMPARE(client.wire_ledger()->newest(), failure);
        QCOMPARE(dev.holding(100, 1), QVector<quint16>({7}));
        QVERIFY(door->closed());
        // A link opened again is no answer: the door stays closed until the
        // module answers an asked request (the reconnect's probe).
        QVERIFY(client.connect());
        QVERIFY(door->closed());
        {
            const AskedRequest probe;
            QVERIFY(client.read_holding_registers(100, 1, 1).is_ok());
        }
        QVERIFY(!door->closed());
        const ModbusResult again = request();
        QVERIFY2(again.is_ok(), qPrintable(again.describe()));
        QCOMPARE(dev.holding(100, 1), QVector<quint16>({9}));
    }

    // A request that goes unanswered on a thread that keeps its turn (a
    // panel's poll step) keeps the link until that thread has judged the
    // silence: a request another thread queued behind it meets the loss
    // the silence made, not the wire.
    void a_silence_keeps_the_turn_until_it_is_judged_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept until judged") << true;
        QTest::newRow("no keeper") << false;
    }
    void a_silence_keeps_the_turn_until_it_is_judged()
    {
        QFETCH(bool, kept);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        auto real = make_modbus_client(dev.link(0.4));
        QVERIFY(real && real->connect());
        CountingModbusClient client(real, [] { return 0; }, {}, {}, std::make_shared<LinkTurn>());
        dev.set_silent(true);
        std::atomic<bool> poll_out{false};
        ModbusResult poll;
        std::thread worker([&] {
            std::optional<TurnKeeper> keeper;
            if (kept)
                keeper.emplace();
            poll_out = true;
            poll = client.read_coils(0, 1, 1);
            // Judging it takes a moment. Kept, the turn stays here
            // meanwhile; without a keeper the request queued behind goes
            // out before the judgement (waited for here, never timed).
            if (kept) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else {
                QElapsedTimer clock;
                clock.start();
                while (dev.request_count() < 2 && clock.elapsed() < 10000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            client.link_door()->close(poll.wire_seq, QStringLiteral("the module did not answer the panel's poll"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(poll_out && dev.request_count() == 1, 3000);
        ModbusResult queued;
        std::thread other([&] { queued = client.write_coil(0, true, 1); });
        other.join();
        worker.join();
        QVERIFY(poll.is_timeout());
        if (kept) {
            QVERIFY(queued.held_back);
            QVERIFY2(queued.message.contains(QStringLiteral("did not answer the panel's poll")),
                     qPrintable(queued.message));
            QCOMPARE(dev.request_count(), 1);
        } else {
            // Without a keeper the queued request takes the turn the moment
            // the silence ends, before anyone judged it.
            QVERIFY(!queued.held_back);
            QCOMPARE(dev.request_count(), 2);
        }
        // The turn is free again once the keeper ended.
        auto lock = client.request_lock();
        QVERIFY(lock->try_lock());
        lock->unlock();
    }

    // The link's turn goes in the order it was asked for, whichever thread
    // asks: a request made while a worker runs a pass of back-to-back
    // requests waits behind the one on the wire and the gap, never behind
    // the pass, and then has the whole time-out for its answer (the gap
    // never taken from it). On the window thread and on another alike.
    void a_request_waits_behind_the_one_on_the_wire_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("reply_ms");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<int>("gap_ms");
        QTest::newRow("window, quick module") << true << 30 << 300 << 20;
        QTest::newRow("window, slower module") << true << 55 << 500 << 20;
        QTest::newRow("window, gap over the time-out") << true << 150 << 200 << 250;
        QTest::newRow("another thread") << false << 40 << 300 << 20;
    }
    void a_request_waits_behind_the_one_on_the_wire()
    {
        QFETCH(bool, window);
        QFETCH(int, reply_ms);
        QFETCH(int, timeout_ms);
        QFETCH(int, gap_ms);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        dev.set_reply_delay_ms(reply_ms);
        auto real = make_modbus_client(dev.link(timeout_ms / 1000.0));
        QVERIFY(real && real->connect());
        const double gap_s = gap_ms / 1000.0;
        CountingModbusClient client(real, [] { return 0; }, {}, {}, std::make_shared<LinkTurn>(),
                                    [gap_s] { return gap_s; });
        // The worker's pass: request after request, each letting the turn
        // go for a moment only.
        constexpr int pass = 12;
        std::atomic<int> done{0};
        std::atomic<bool> all_ok{true};
        std::thread worker([&] {
            for (int i = 0; i < pass; ++i) {
                if (!client.read_holding_registers(0, 4, 1).is_ok())
                    all_ok = false;
                ++done;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load() >= 2, 10000);
        const quint64 before = client.wire_ledger()->newest();
        ModbusResult r;
        double took = 0.0;
        const auto ask = [&] {
            const double start = now_s();
            r = client.write_register(10, 77, 1);
            took = now_s() - start;
        };
        if (window)
            ask();
        else
            std::thread(ask).join();
        worker.join();
        QVERIFY2(r.is_ok(), qPrintable(r.describe()));
        QVERIFY(!r.held_back);
        QVERIFY(all_ok.load());
        QCOMPARE(dev.holding(10, 1), QVector<quint16>({77}));
        // At most the one request that was on the wire ended before it.
        QVERIFY2(r.wire_seq <= before + 2, qPrintable(QStringLiteral("%1 after %2").arg(r.wire_seq).arg(before)));
        // The rest of the one on the wire, the gap and its own answer: well
        // short of the pass (twelve answers and gaps).
        const double pass_s = pass * (reply_ms + gap_ms) / 1000.0;
        QVERIFY2(took < pass_s * 0.75, qPrintable(QString::number(took)));
    }

    // A window request waits in line, not a fixed share of the time-out:
    // behind a request slower than its own time-out it still goes out, with
    // the whole of it. Only a turn kept for good (no working program does
    // that) ends the wait, so the window never freezes.
    void a_window_request_waits_its_turn_in_line_data()
    {
        QTest::addColumn<int>("busy_ms");
        QTest::addColumn<bool>("sent");
        QTest::newRow("the turn comes late") << 900 << true;
        QTest::newRow("the turn is kept for good") << 10000 << false;
    }
    void a_window_request_waits_its_turn_in_line()
    {
        QFETCH(int, busy_ms);
        QFETCH(bool, sent);
        constexpr int timeout_ms = 600;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        dev.set_reply_delay_ms(timeout_ms - 250);
        auto real = make_modbus_client(dev.link(timeout_ms / 1000.0));
        QVERIFY(real && real->connect());
        real->set_retries(0);
        auto lock = std::make_shared<LinkTurn>();
        CountingModbusClient client(real, [] { return 0; }, {}, {}, lock);
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::thread other([&] {
            std::lock_guard<LinkTurn> turn(*lock);
            holding = true;
            QElapsedTimer clock;
            clock.start();
            while (!release && clock.elapsed() < busy_ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        while (!holding)
            std::this_thread::yield();
        QElapsedTimer held;
        held.start();
        const ModbusResult r = client.write_coil(0, true, 1);
        const qint64 took = held.elapsed();
        release = true;
        other.join();
        if (sent) {
            // The module answers in 350 ms of the 600 ms time-out, 900 ms
            // after the click: the whole time-out was its own.
            QVERIFY2(r.is_ok(), qPrintable(r.describe()));
            QCOMPARE(dev.request_count(), 1);
            QVERIFY2(took >= busy_ms - 50, qPrintable(QString::number(took)));
        } else {
            QVERIFY(r.held_back);
            QVERIFY2(r.message.contains(QStringLiteral("busy")), qPrintable(r.message));
            QCOMPARE(dev.request_count(), 0);
            QVERIFY2(took < busy_ms, qPrintable(QString::number(took)));
        }
    }

    // Nothing jumps the line: the turn taken only where free is not free
    // while someone waits for it, and one that gave up waiting leaves its
    // place to the next.
    void the_turn_keeps_the_order_of_arrival()
    {
        LinkTurn turn;
        turn.lock();
        std::vector<int> order;
        std::mutex order_mutex;
        std::atomic<bool> gave_up{false};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i) {
            waiters.emplace_back([&, i] {
                if (i == 1) {
                    // Gives up: its place goes to the next in line.
                    gave_up = !turn.try_lock_for(std::chrono::milliseconds(1500));
                    return;
                }
                turn.lock();
                {
                    std::lock_guard<std::mutex> g(order_mutex);
                    order.push_back(i);
                }
                turn.unlock();
            });
            // Each joins the line only once the one before it has.
            QTRY_COMPARE_WITH_TIMEOUT(turn.waiting(), i + 1, 5000);
        }
        QVERIFY(turn.busy());
        QVERIFY(!turn.try_lock());
        QTRY_COMPARE_WITH_TIMEOUT(turn.waiting(), 3, 10000);
        turn.unlock();
        for (std::thread &t : waiters)
            t.join();
        QVERIFY(gave_up.load());
        QCOMPARE(order, std::vector<int>({0, 2, 3}));
        QVERIFY(!turn.busy());
        QVERIFY(turn.try_lock());
        turn.unlock();
    }

    void gap_from_params()
    {
        MainWindow w;
        w._set_modbus_min_gap_from_params(UserPrefs::parse(R"({"min_gap_ms": 35})"));
        QCOMPARE(w._get_modbus_min_gap_s(), 0.035);
        w._set_modbus_min_gap_from_params(UserPrefs::parse(R"({"min_gap_ms": "abc"})"));
        QCOMPARE(w._get_modbus_min_gap_s(), 0.02);
        w._set_modbus_min_gap_from_params(UserPrefs::parse(R"({"min_gap_ms": -5})"));
        QCOMPARE(w._get_modbus_min_gap_s(), 0.0);
    }
};

QTEST_MAIN(TestCountingClient)
#include "test_counting_client.moc"
