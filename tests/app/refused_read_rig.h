#pragma once
// A module that answers but turns down one block the panel reads on request
// (settings, offsets, latched states...), in the running main window against
// the module's stand-in image: the panel must go on polling its values at
// the pace of a healthy module, name the refusal in the link line, and start
// no outage; a module that stops answering must still go offline.
//
// A test file includes this once and runs check_refused_block() and
// check_silent_goes_offline() from its own data-driven slots.

#include "module_images.h"
#include "window_fixture.h"

#include "panels/common/host_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QMap>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

namespace orlune::test::refused {

// A read of the stand-in: function code and start address.
struct Request {
    int function = 0;
    int address = 0;
};

// How the stand-in spoils the poll read a row names.
enum class Spoilt {
    Refused,     // exception 2
    WrongCount,  // one value more than asked, byte count to match
};

// A piece of what the device line says of the module's answer to a spoilt
// poll, at first and once the window keeps it.
inline QString spoilt_info(Spoilt how, bool kept = false)
{
    if (how == Spoilt::Refused)
        return kept ? QStringLiteral("keeps refusing the read its panel polls")
                    : QStringLiteral("refused the read its panel polls");
    return kept ? QStringLiteral("its answers to the read its panel polls are still not valid")
                : QStringLiteral("its answers to the read its panel polls are not valid");
}

} // namespace orlune::test::refused

// Rows of the tables carry requests and how a read is spoilt.
Q_DECLARE_METATYPE(orlune::test::refused::Request)
Q_DECLARE_METATYPE(orlune::test::refused::Spoilt)

namespace orlune::test::refused {

// Every request the stand-in sees, with a count of the requests of one
// (function code, address): the reads of a block, or the writes to it.
class RequestLog {
public:
    void watch(LoopbackDevice &dev)
    {
        std::weak_ptr<State> weak = _state;
        dev.set_request_hook([weak](int function, int address) {
            if (auto s = weak.lock()) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->requests.append({function, address});
            }
        });
    }
    int reads_of(const Request &block) const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        int n = 0;
        for (const Request &r : _state->requests)
            n += r.function == block.function && r.address == block.address ? 1 : 0;
        return n;
    }
    int total() const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        return static_cast<int>(_state->requests.size());
    }
    // Every request from the `from`-th on (0: the first), in the order the
    // stand-in saw them.
    QVector<Request> since(int from) const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        return from >= _state->requests.size() ? QVector<Request>{} : _state->requests.mid(from);
    }
    // Requests of one function code, at any address.
    int of_function(int function) const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        int n = 0;
        for (const Request &r : _state->requests)
            n += r.function == function ? 1 : 0;
        return n;
    }

private:
    struct State {
        mutable std::mutex mutex;
        QVector<Request> requests;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

constexpr int UNIT = 1;
// Long enough to see a flood, short enough for a table of modules.
constexpr int WINDOW_MS = 2500;

struct Run {
    std::unique_ptr<ConnectedWindow> rig;
    // A second stand-in the window may be connected to instead (another
    // device of the same type).
    std::unique_ptr<LoopbackDevice> other;
    RequestLog log;
    HostPanel *panel = nullptr;
    std::unique_ptr<QSignalSpy> lost;
    HostPanel *spied = nullptr;  // the panel `lost` listens to
};

// A stand-in's image of module `uid`, as the bench tool serves it.
inline void load_module_image(LoopbackDevice &dev, const bench::ModuleImage &image, int uid, int hw_version)
{
    dev.write_identification(QStringLiteral("Loopback module"), uid, hw_version > 0 ? hw_version : 1, 2, 3);
    if (image.setup)
        image.setup(dev, UNIT);
    if (image.tick)
        image.tick(dev, 1);
}

// Opens the main window on the stand-in of module `uid`; `refused` is the
// (function code, address) the stand-in refuses with exception 4 (function
// code 0: every function code at that address; address -1: nothing).
inline std::unique_ptr<Run> open_run(int uid, int hw_version, Request refused,
                                     const std::function<void(LoopbackDevice &)> &also = {})
{
    auto run = std::make_unique<Run>();
    run->rig = std::make_unique<ConnectedWindow>(UNIT);
    const bench::ModuleImage *image = bench::find_module_image(uid, hw_version);
    if (!image)
        return nullptr;
    const bool opened = run->rig->open([&](LoopbackDevice &dev) {
        load_module_image(dev, *image, uid, hw_version);
        if (refused.address >= 0) {
            dev.set_refusal([refused](int function, int address) {
                return address == refused.address && (refused.function == 0 || refused.function == function) ? 4 : 0;
            });
        }
        if (also)
            also(dev);
        run->log.watch(dev);
    }, [r = run.get()](MainWindow &w) {
        // The scan's own window goes on while its reads are out: what the
        // panel tells of the link from its first read on is heard.
        w.panel_factory = [r](const ModuleRegistryEntry &entry, QWidget *parent) -> HostPanel * {
            HostPanel *p = entry.factory ? entry.factory(parent) : nullptr;
            if (p && !r->lost) {
                r->lost = std::make_unique<QSignalSpy>(p, &HostPanel::comm_lost);
                r->spied = p;
            }
            return p;
        };
    });
    if (!opened)
        return nullptr;
    run->panel = run->rig->scan_as<HostPanel>();
    if (!run->panel)
        return nullptr;
    if (!run->lost || run->spied != run->panel)
        run->lost = std::make_unique<QSignalSpy>(run->panel, &HostPanel::comm_lost);
    return run;
}

// Requests in WINDOW_MS once the value block has been read twice; -1 when
// the values never came.
inline int requests_in_window(Run &run, const Request &values)
{
    if (!QTest::qWaitFor([&] { return run.log.reads_of(values) >= 2; }, 8000))
        return -1;
    const int before = run.log.total();
    QTest::qWait(WINDOW_MS);
    return run.log.total() - before;
}

// The request count of a healthy module in the window, measured once per
// module and kept for its other rows.
inline int healthy_requests(int uid, int hw_version, const Request &values)
{
    static QMap<QPair<int, int>, int> measured;
    const QPair<int, int> key(uid, hw_version);
    if (!measured.contains(key)) {
        auto run = open_run(uid, hw_version, {0, -1});
        measured.insert(key, run ? requests_in_window(*run, values) : -1);
    }
    return measured.value(key);
}

inline QString link_line(const Run &run)
{
    return run.rig->window->_comm_status_label->text();
}

// What a row may add to the plain refusal of one block, each optional.
struct RowOptions {
    // Sets the stand-in up beyond its image before the scan (a short answer,
    // say, with short_answer_at()); the refused block may then be {0, -1}:
    // nothing refused outright.
    std::function<void(LoopbackDevice &)> device;
    // Has the panel ask for a block it reads only when the user asks (a
    // dialog's read, a refresh), once the values flow and before the window.
    std::function<void(Run &)> provoke;
    // On the stand-in once the panel is attached, before anything is
    // counted (e.g. answers cut to a number of words from then on, past the
    // identification read of the scan).
    std::function<void(LoopbackDevice &)> after_scan;
};
using Steps = RowOptions;

// A stand-in that answers the reads of `block` with `words` register words
// at most and every other request whole (the identification block too, so
// the scan still finds the module).
inline std::function<void(LoopbackDevice &)> short_answer_at(Request block, int words)
{
    return [block, words](LoopbackDevice &dev) {
        LoopbackDevice *device = &dev;
        dev.set_request_count_hook([device, block, words](int function, int address, int) {
            device->set_reply_word_limit(function == block.function && address == block.address ? words : 0);
        });
    };
}

// A stand-in that answers the reads of `block` (function code 0: any read
// at that address) with one value more than asked, the byte count to match:
// an answer the client cannot take for the read. Every other request whole.
inline std::function<void(LoopbackDevice &)> long_answer_at(Request block)
{
    return [block](LoopbackDevice &dev) {
        LoopbackDevice *device = &dev;
        dev.set_request_count_hook([device, block](int function, int address, int) {
            const bool read = function >= 1 && function <= 4;
            device->set_long_reply(read && address == block.address &&
                                   (block.function == 0 || function == block.function));
        });
    };
}

// A stand-in that answers the reads of `block` under another function code
// (`function` set) or under another transaction (`function` 0), the data
// being the right answer's: an answer that belongs to no read it sent.
// Every other request in good order.
inline std::function<void(LoopbackDevice &)> foreign_answer_at(Request block, int function)
{
    return [block, function](LoopbackDevice &dev) {
        LoopbackDevice *device = &dev;
        dev.set_request_count_hook([device, block, function](int fc, int address, int) {
            const bool hit = fc == block.function && address == block.address;
            device->set_reply_function(hit && function != 0 ? function : 0);
            device->set_reply_transaction_shift(hit && function == 0 ? 5 : 0);
        });
    };
}

// The whole check of one refused block. `named` is a piece of the text the
// link line must show for it; `dialog` (optional) opens the block's dialog
// on the running panel and checks that it shows the block as unknown.
inline void check_refused_block(int uid, int hw_version, Request refused, Request values, const QString &named,
                                const std::function<void(Run &)> &dialog = {}, const RowOptions &options = {})
{
    const int healthy = healthy_requests(uid, hw_version, values);
    QVERIFY2(healthy > 0, "a healthy module's values are read");
    auto run = open_run(uid, hw_version, refused, options.device);
    QVERIFY(run);
    if (options.after_scan)
        options.after_scan(run->rig->device);
    if (options.provoke) {
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(values) >= 1; }, 8000));
        options.provoke(*run);
        if (QTest::currentTestFailed())
            return;
    }
    const int seen = requests_in_window(*run, values);
    QVERIFY2(seen > 0, "the values are read while the block is refused");
    // About the pace of a healthy module: a flood is several times it.
    QVERIFY2(seen <= healthy + healthy / 2 + 4,
             qPrintable(QStringLiteral("%1 requests against %2 of a healthy module").arg(seen).arg(healthy)));
    // The values go on being read after the window too.
    const int reads = run->log.reads_of(values);
    QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(values) > reads, 5000);
    QCOMPARE(run->lost->count(), 0);
    QVERIFY(!run->panel->comm_down());
    QTRY_VERIFY2_WITH_TIMEOUT(link_line(*run).contains(named, Qt::CaseInsensitive), qPrintable(link_line(*run)),
                              5000);
    // The line keeps naming it while the counters go on (the good reads
    // after the refusal update the line).
    const int reads_now = run->log.reads_of(values);
    QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(values) >= reads_now + 2, 5000);
    const QString line = link_line(*run);
    QVERIFY2(line.startsWith(QStringLiteral("Communication OK")), qPrintable(line));
    QVERIFY2(line.contains(named, Qt::CaseInsensitive), qPrintable(line));
    // The link is good: no reconnect is offered for a refused block.
    QVERIFY(run->rig->window->refresh_btn->isHidden());
    if (dialog)
        dialog(*run);
}

// A stand-in that stops answering once the values flow still takes the
// panel offline.
inline void check_silent_goes_offline(int uid, int hw_version, Request values)
{
    auto run = open_run(uid, hw_version, {0, -1});
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(values) >= 1, 8000);
    run->rig->device.set_silent(true);
    QTRY_VERIFY_WITH_TIMEOUT(run->lost->count() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(run->rig->window->_comm_lost_state || run->panel->comm_down(), 10000);
}

} // namespace orlune::test::refused
