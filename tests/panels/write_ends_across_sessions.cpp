// The end of a write batch that a refresh, an attach or a detach met in its
// middle. The panel opens a new worker session for each of them; the
// batch's end still belongs to the user who asked for it: while the panel
// holds the link, a refusal gets its warning box and a success the
// read-back the module's rules ask for, even after a refresh (or an attach
// that keeps the link) started a new session. A detach, and an attach that
// detaches first, let the link go: no box and no read-back then, and a
// dialog that said the write was under way says its outcome is unknown and
// why (a detach, the main window's refresh, another unit id).
// One row per panel that writes in batches (alarm settings, alarm and relay
// delays, and the calibration dialog's offsets and gains), for each of the
// three, refused and accepted, against a loopback device that holds the
// batch's first register until the test has acted.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8do.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"
#include "panels/uio/panel_uio444.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QLineEdit>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 1;
// Long enough that only the polls the panel asks for itself run.
constexpr int POLL_MS = 600000;
// The longest the device holds the batch's first register: the test lets it
// go at once after acting; only a refresh that reads on the GUI thread
// itself (the load cell's) waits for the hold to end.
constexpr int HOLD_MS = 2000;

// Counts the write results the panel takes, and the read-back requests it
// sends while taking one (a refresh's own reads go out before the result).
template <class P>
class Watched : public P {
public:
    using P::P;
    int results = 0;
    int readbacks = 0;
    bool inside = false;

protected:
    void on_write_done(int operation, bool ok, const QString &message) override
    {
        ++results;
        inside = true;
        P::on_write_done(operation, ok, message);
        inside = false;
    }
};

// One panel with the batch its user sends from a dialog.
struct Subject {
    std::unique_ptr<HostPanel> panel;
    // Open the dialog and send the batch as the user does; false when it
    // could not be sent.
    std::function<bool()> write;
    // The status line of the dialog that waits on the write (empty where
    // the dialog has none).
    std::function<QString()> line;
    std::function<int()> results;
    std::function<int()> readbacks;
};

template <class P>
Watched<P> *watched(Subject &s)
{
    auto owned = std::make_unique<Watched<P>>(nullptr);
    Watched<P> *p = owned.get();
    s.results = [p] { return p->results; };
    s.readbacks = [p] { return p->readbacks; };
    s.line = [] { return QString(); };
    s.panel = std::move(owned);
    return p;
}

// An analog-input panel's alarm settings, from the panel's own alarm dialog.
template <class P>
Subject alarm_settings()
{
    Subject s;
    Watched<P> *p = watched<P>(s);
    QObject::connect(&p->ai_requests, &AiWorkerRequests::_sig_read_holdings, p, [p] {
        if (p->inside)
            ++p->readbacks;
    });
    s.write = [p] {
        p->alarm_config.reset();
        p->_open_alarm_config_dialog();
        AlarmConfigDialog *d = p->_alarm_config_dialog;
        // The rows must hold the module's settings before Write sends them.
        if (!d || !QTest::qWaitFor([p] { return p->alarm_config.has_value(); }, 5000))
            return false;
        return d->_write_clicked() == AiHostDialog::WriteOutcome::Sent;
    };
    s.line = [p] {
        AlarmConfigDialog *d = p->_alarm_config_dialog;
        return d && d->_status_lbl ? d->_status_lbl->text() : QString();
    };
    return s;
}

// The load cell's alarm settings, from its own alarm dialog.
Subject load_cell_alarm()
{
    Subject s;
    Watched<Ch1ldPanel> *p = watched<Ch1ldPanel>(s);
    s.write = [p] {
        p->btn_alarm_config->click();
        AlarmConfigDialog1ld *d = p->_ld_alarm_config_dialog;
        // As above: the module's settings first, or Write has nothing known to send.
        return d && QTest::qWaitFor([d] { return d->mode_combo->currentIndex() >= 0; }, 5000) && d->_write_clicked();
    };
    return s;
}

// The delay dialog once its own read has given every delay: before that
// its Write sends nothing (the delays are not known).
bool delays_read(AlarmDelayDialog *d)
{
    return d && QTest::qWaitFor(
                    [d] {
                        for (QLineEdit *edit : d->_on_edits + d->_off_edits)
                            if (!d->field_known(edit))
                                return false;
                        return true;
                    },
                    5000);
}

// The universal module's alarm delays, from its delay dialog.
Subject universal_alarm_delays()
{
    Subject s;
    Watched<Uio444_20maPanel> *p = watched<Uio444_20maPanel>(s);
    QObject::connect(&p->ai_requests, &AiWorkerRequests::_sig_read_holdings, p, [p] {
        if (p->inside)
            ++p->readbacks;
    });
    s.write = [p] {
        p->_open_alarm_delay_dialog();
        AlarmDelayDialog *d = p->alarm_delay_dialog();
        if (!delays_read(d))
            return false;
        d->_write_clicked();
        return true;
    };
    return s;
}

// An output panel's relay delays, from its delay dialog.
template <class P>
Subject relay_delays()
{
    Subject s;
    Watched<P> *p = watched<P>(s);
    QObject::connect(p->requests(), &OutputRequests::_sig_read_relay_delay, p, [p] {
        if (p->inside)
            ++p->readbacks;
    });
    // A panel whose reads after a write go out as one request of its own.
    if constexpr (requires { &P::_sig_read_back; })
        QObject::connect(p, &P::_sig_read_back, p, [p] {
            if (p->inside)
                ++p->readbacks;
        });
    s.write = [p] {
        p->_open_relay_delay_dialog();
        AlarmDelayDialog *d = p->alarm_delay_dialog();
        if (!delays_read(d))
            return false;
        d->_write_clicked();
        return true;
    };
    return s;
}

using Make = std::function<Subject()>;

// An analog-input panel's offsets and gains, from its calibration dialog:
// two batches, each with its own result.
struct Calibration {
    std::unique_ptr<HostPanel> panel;
    std::function<CalibrationConfigDialog *()> dialog;
    std::function<int()> results;
    std::function<int()> readbacks;
};
using MakeCalibration = std::function<Calibration()>;

template <class P>
Calibration calibration()
{
    Calibration c;
    auto owned = std::make_unique<Watched<P>>(nullptr);
    Watched<P> *p = owned.get();
    QObject::connect(&p->ai_requests, &AiWorkerRequests::_sig_read_holdings, p, [p] {
        if (p->inside)
            ++p->readbacks;
    });
    c.dialog = [p]() -> CalibrationConfigDialog * {
        return static_cast<analog_input_panel *>(p)->_calibration_dialog;
    };
    c.results = [p] { return p->results; };
    c.readbacks = [p] { return p->readbacks; };
    c.panel = std::move(owned);
    return c;
}

// HostRefresh: what the main window's Refresh (F5, the automatic refresh)
// does to the active panel: its soft detach, then an attach. OtherUnit: an
// attach to another unit id.
enum class Cut { Refresh, Attach, Detach, HostRefresh, OtherUnit };
constexpr int OTHER_UNIT = 7;

void cut_the_batch(MainWindow &host, HostPanel *panel, Cut cut, const ModbusClientPtr &client, int unit,
                   int poll_ms)
{
    switch (cut) {
    case Cut::Refresh: QVERIFY(panel->refresh(client, unit)); break;
    case Cut::Attach: panel->attach_client(client, unit, QStringLiteral("tcp"), poll_ms); break;
    case Cut::Detach: panel->detach_client(); break;
    case Cut::HostRefresh:
        host._soft_detach_panel_keep_ui(panel);
        panel->attach_client(client, unit, QStringLiteral("tcp"), poll_ms);
        break;
    case Cut::OtherUnit: panel->attach_client(client, OTHER_UNIT, QStringLiteral("tcp"), poll_ms); break;
    }
}

// Each way of cutting the batch, with what a dialog left waiting is told
// when the cut ends the attachment (a refresh of the panel's own keeps it).
struct CutRow {
    const char *name;
    Cut cut;
    AttachmentEnd told;
};
const QList<CutRow> &cut_rows()
{
    static const QList<CutRow> rows = {
        {"refresh", Cut::Refresh, AttachmentEnd::Detached},
        {"attach", Cut::Attach, AttachmentEnd::Detached},
        {"detach", Cut::Detach, AttachmentEnd::Detached},
        {"host refresh", Cut::HostRefresh, AttachmentEnd::LinkRefreshed},
        {"attach to another unit", Cut::OtherUnit, AttachmentEnd::NewSession},
    };
    return rows;
}

void close_open_windows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
}

} // namespace

Q_DECLARE_METATYPE(Make)
Q_DECLARE_METATYPE(MakeCalibration)
Q_DECLARE_METATYPE(Cut)
Q_DECLARE_METATYPE(AttachmentEnd)

class TestWriteEndsAcrossSessions : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

    // Only its soft detach is used: the host's refresh as it treats a panel.
    std::unique_ptr<MainWindow> _host;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_home.activate());
        _host = std::make_unique<MainWindow>();
    }
    void cleanupTestCase() { _host.reset(); }
    void cleanup() { close_open_windows(); }

    // make: the panel and its batch. reads_back: a success reads the
    // module again (the load cell's alarm write and the 4DI/4DO and PNP
    // delay writes read nothing back).
    // attach_detaches: the module's attach over a connected panel runs its
    // detach first.
#ifndef WRITE_ENDS_CALIBRATION
    void batch_end_after_a_new_session_data()
    {
        QTest::addColumn<Make>("make");
        QTest::addColumn<bool>("reads_back");
        QTest::addColumn<bool>("attach_detaches");
        QTest::addColumn<int>("cut_kind");
        QTest::addColumn<AttachmentEnd>("told");
        QTest::addColumn<bool>("refused");
        struct Row {
            const char *name;
            Make make;
            bool reads_back;
            bool attach_detaches;
        };
        const QList<Row> rows = {
#ifndef WRITE_ENDS_DELAYS
            {"4AI 4-20 mA alarms", alarm_settings<Ch4_20maPanel>, true, true},
            {"4AI 0-10 V alarms", alarm_settings<Ch10vPanel>, true, true},
            {"8AI 4-20 mA alarms", alarm_settings<Ch8_20maPanel>, true, true},
            {"8AI V/I alarms", alarm_settings<Ch8viPanel>, true, true},
            {"Qor 4-20 mA alarms", alarm_settings<Qor4Ai20maPanel>, true, true},
            {"Qor 0-10 V alarms", alarm_settings<Qor4Ai10vPanel>, true, true},
            {"2AI V/I alarms", alarm_settings<Ch2viPanel>, true, true},
            {"300 mA alarms", alarm_settings<AO1_300maPanel>, true, true},
            {"universal alarms", alarm_settings<Uio444_20maPanel>, true, true},
            {"universal alarm delays", universal_alarm_delays, true, true},
            {"load cell alarms", load_cell_alarm, false, true},
#else
            {"2DO relay delays", relay_delays<Do2Panel>, true, false},
            {"8DO relay delays", relay_delays<Do8Panel>, true, false},
            {"24DO relay delays", relay_delays<Do24Panel>, true, false},
            {"12DI/12DO relay delays", relay_delays<Dido12Panel>, true, false},
            {"24DI/24DO relay delays", relay_delays<Di24d24Panel>, true, false},
            {"4DI/4DO relay delays", relay_delays<Dido4Panel>, false, true},
            {"PNP relay delays", relay_delays<Dido4PnpPanel>, false, true},
#endif
        };
        for (const Row &row : rows)
            for (const CutRow &cut : cut_rows())
                for (const bool refused : {true, false})
                    // Past the panel's own three, a refusal is the case
                    // that shows (a box where none may come).
                    if (refused || cut.cut <= Cut::Detach)
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                                 .arg(QLatin1String(row.name), QLatin1String(cut.name),
                                                      refused ? QStringLiteral("refused") : QStringLiteral("accepted"))))
                        << row.make << row.reads_back << row.attach_detaches << int(cut.cut) << cut.told << refused;
    }

    void batch_end_after_a_new_session()
    {
        QFETCH(Make, make);
        QFETCH(bool, reads_back);
        QFETCH(bool, attach_detaches);
        QFETCH(int, cut_kind);
        QFETCH(AttachmentEnd, told);
        QFETCH(bool, refused);
        const auto cut = Cut(cut_kind);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        // Time enough for a request of the GUI thread that waits behind the
        // held write.
        ModbusClientPtr client = make_modbus_client(device.link(8.0));
        QVERIFY(client && client->connect());
        Subject s = make();
        HostPanel *panel = s.panel.get();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        QVERIFY(boxes.seen.isEmpty());

        if (refused)
            device.set_refusal([](int fc, int) { return fc == 5 || fc == 6 || fc == 15 || fc == 16 ? 2 : 0; });
        device.hold_next_write(HOLD_MS);
        QVERIFY(s.write());
        QTRY_VERIFY_WITH_TIMEOUT(device.write_held(), 5000);
        // A write's answer reaches only the attachment that sent it: on the
        // same link and unit, with no detach (of the panel or the host) between.
        const bool lets_go = cut == Cut::Detach || cut == Cut::HostRefresh || cut == Cut::OtherUnit
                             || (cut == Cut::Attach && attach_detaches);
        device.set_answer_all_units(true);
        cut_the_batch(*_host, panel, cut, client, UNIT, POLL_MS);
        if (QTest::currentTestFailed())
            return;
        if (lets_go)
            QVERIFY2(!s.line().startsWith(QStringLiteral("Writing")), qPrintable(s.line()));
        device.release_held_write();

        if (lets_go) {
            // The batch runs to its end in the worker; its answer counts no more.
            QVERIFY(orlune::test::drain_worker(panel->worker(), 10000));
            QCoreApplication::processEvents();
            QCOMPARE(s.results(), 0);
            QVERIFY(boxes.seen.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(s.results(), 1, 10000);
            QCOMPARE(boxes.count(BoxKind::Warning), refused ? 1 : 0);
            if (refused)
                QVERIFY(!boxes.seen.first().text.trimmed().isEmpty());
            QCOMPARE(s.readbacks() > 0, !refused && reads_back);
        }
        QVERIFY2(!s.line().startsWith(QStringLiteral("Writing")), qPrintable(s.line()));
        // An end that may lead to another module also says the fields were
        // cleared; the outcome of the write is told either way.
        if (lets_go && !s.line().isEmpty())
            QVERIFY2(s.line().contains(cm::write_outcome_unknown_text(told)), qPrintable(s.line()));
        panel->detach_client();
        s.panel.reset();
        client->close();
    }

#else
    // The same for the calibration dialog's write of every channel (offsets,
    // then gains). The dialog counts both results into one outcome while a
    // refresh comes between them, and shows it itself, so a refusal raises
    // no box over the open dialog. A detach, and the attach of these
    // modules (it detaches first), leave nothing pending and say the outcome
    // is unknown.
    void calibration_batch_after_a_new_session_data()
    {
        QTest::addColumn<MakeCalibration>("make");
        QTest::addColumn<int>("cut_kind");
        QTest::addColumn<AttachmentEnd>("told");
        QTest::addColumn<bool>("refused");
        const QList<std::pair<const char *, MakeCalibration>> rows = {
            {"4AI 4-20 mA", calibration<Ch4_20maPanel>},     {"4AI 0-10 V", calibration<Ch10vPanel>},
            {"8AI 4-20 mA", calibration<Ch8_20maPanel>},     {"8AI V/I", calibration<Ch8viPanel>},
            {"Qor 4-20 mA", calibration<Qor4Ai20maPanel>},   {"Qor 0-10 V", calibration<Qor4Ai10vPanel>},
            {"2AI V/I", calibration<Ch2viPanel>},            {"300 mA", calibration<AO1_300maPanel>},
            {"universal", calibration<Uio444_20maPanel>},
        };
        for (const auto &[name, make] : rows)
            for (const CutRow &cut : cut_rows())
                for (const bool refused : {true, false})
                    // Past the panel's own three, a refusal is the case
                    // that shows (a box where none may come).
                    if (refused || cut.cut <= Cut::Detach)
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                                 .arg(QLatin1String(name), QLatin1String(cut.name),
                                                      refused ? QStringLiteral("refused") : QStringLiteral("accepted"))))
                        << make << int(cut.cut) << cut.told << refused;
    }

    void calibration_batch_after_a_new_session()
    {
        QFETCH(MakeCalibration, make);
        QFETCH(int, cut_kind);
        QFETCH(AttachmentEnd, told);
        QFETCH(bool, refused);
        const auto cut = Cut(cut_kind);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        ModbusClientPtr client = make_modbus_client(device.link(8.0));
        QVERIFY(client && client->connect());
        Calibration c = make();
        HostPanel *panel = c.panel.get();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        auto *ai = dynamic_cast<analog_input_panel *>(panel);
        QVERIFY(ai);
        ai->_open_calibration_dialog();
        CalibrationConfigDialog *d = c.dialog();
        QVERIFY(d && d->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(ai->current_offsets() && ai->current_gains(), 5000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();

        if (refused)
            device.set_refusal([](int fc, int) { return fc == 5 || fc == 6 || fc == 15 || fc == 16 ? 2 : 0; });
        device.hold_next_write(HOLD_MS);
        QCOMPARE(d->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
        QTRY_VERIFY_WITH_TIMEOUT(device.write_held(), 5000);
        device.set_answer_all_units(true);
        cut_the_batch(*_host, panel, cut, client, UNIT, POLL_MS);
        if (QTest::currentTestFailed())
            return;
        const bool lets_go = cut != Cut::Refresh;
        if (lets_go) {
            QCOMPARE(d->_cal_write_pending, 0);
            QVERIFY2(d->_status_lbl->text().contains(cm::write_outcome_unknown_text(told)),
                     qPrintable(d->_status_lbl->text()));
        }
        device.release_held_write();

        if (lets_go) {
            QVERIFY(orlune::test::drain_worker(panel->worker(), 10000));
            QCoreApplication::processEvents();
            QCOMPARE(c.results(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(c.results(), 2, 10000);
            QCOMPARE(d->_cal_write_pending, 0);
            QCOMPARE(d->_cal_write_failed, refused);
            QCOMPARE(c.readbacks() > 0, !refused);
        }
        QVERIFY(boxes.seen.isEmpty());
        d->close();
        panel->detach_client();
        c.panel.reset();
        client->close();
    }
#endif
};

QTEST_MAIN(TestWriteEndsAcrossSessions)
#include "write_ends_across_sessions.moc"
