// The digital-input mixin and its dialogs against a host panel that records
// what it is asked to send to its worker: input states, mode-capable inputs
// and their offsets, caches, detail labels, the input mode dialog, the
// latched-input dialog, the ON/OFF delay dialog. The counter reset, which
// the host's worker sends, and the universal module's guarded details
// request run against a loopback device.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "worker_drain.h"

#include "core/message_box.h"
#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_2di.h"
#include "panels/uio/panel_uio444.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

using namespace orlune;
using orlune::test::LoopbackDevice;

Q_DECLARE_METATYPE(orlune::DiSettingsNote)

namespace {

struct Request {
    QString what;
    int a = -1;
    int b = -1;
    bool operator==(const Request &o) const { return what == o.what && a == o.a && b == o.b; }
};

class FakeDiHost : public QWidget, public digital_input_panel {
public:
    FakeDiHost()
    {
        map = {{cm::DI_STATUS_ADDR(), 0},       {cm::DI_RPS_ADDR(), 800},          {cm::DI_RPM_ADDR(), 810},
               {cm::DI_COUNTER_ADDR(), 820},     {cm::COUNTER_RESET_COIL_ADDR(), 800}, {cm::DI_MODE_ADDR(), 800},
               {cm::DI_PPR_ADDR(), 810},         {cm::DI_PPR_MIN(), 1},             {cm::DI_PPR_MAX(), 10000},
               {cm::DI_LATCH_STATUS_ADDR(), 200}, {cm::LATCH_COUNTER_ADDR(), 250},   {cm::LATCH_RESET_COIL_ADDR(), 250}};
    }

    QHash<QString, int> map;
    QVariant di_count = 4;
    QVariant latch_cnt = 2;
    std::optional<QList<int>> channels;
    std::optional<QList<int>> offsets;
    std::optional<QList<bool>> applied;
    bool connected = true;
    bool comm_down = false;
    ModbusClientPtr client;
    int unit = 1;
    // The module the host stands for (HostPanel::module_epoch()).
    quint64 epoch = 0;
    QList<Request> requests;

    int count(const QString &what) const
    {
        return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                              [&](const Request &r) { return r.what == what; }));
    }

    QHash<QString, int> panel_register_map() const override { return map; }
    QVariant digital_input_count() const override { return di_count; }
    QVariant latch_count() const override { return latch_cnt; }
    std::optional<QList<int>> di_mode_channels() const override { return channels; }
    std::optional<QList<int>> di_mode_offsets() const override { return offsets; }
    std::optional<QList<bool>> _di_applied_states() const override { return applied; }

    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return connected; }
    bool panel_comm_down() const override { return comm_down; }
    ModbusClientPtr panel_client() const override { return client; }
    int panel_unit_id() const override { return unit; }
    quint64 panel_module_epoch() const override { return epoch; }
    void _emit_poll_details() override { requests.append({QStringLiteral("details")}); }
    void _emit_write_di_mode(int off, int v) override { requests.append({QStringLiteral("mode"), off, v}); }
    void _emit_write_di_ppr(int off, int v) override { requests.append({QStringLiteral("ppr"), off, v}); }
    void _emit_read_latch_inputs() override { requests.append({QStringLiteral("latch_inputs")}); }
    void _emit_read_latch_counters() override { requests.append({QStringLiteral("latch_counters")}); }
    void _emit_write_latch_reset(int i) override { requests.append({QStringLiteral("latch_reset"), i}); }
};

// A worker of the host's in a thread of its own on the host's client,
// bound to its requests as a panel binds its worker.
class BoundWorker {
public:
    explicit BoundWorker(FakeDiHost &host) : _worker(new Di2ModbusWorker)
    {
        _worker->configure(host.client, host.unit, 1);
        _worker->moveToThread(&_thread);
        _thread.start();
        host.di_requests.bind(_worker);
    }
    ~BoundWorker()
    {
        _thread.quit();
        _thread.wait();
        delete _worker;
    }
    BoundWorker(const BoundWorker &) = delete;
    BoundWorker &operator=(const BoundWorker &) = delete;
    // Everything asked of it has run and its outcomes reached the host.
    bool drained()
    {
        if (!orlune::test::drain_worker(_worker, 8000))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

private:
    QThread _thread;
    Di2ModbusWorker *_worker;
};

class FakeDelayHost : public QWidget, public AlarmDelayHost {
public:
    QVariant count;
    QVariant fallback;
    QString target;
    QString prefix;
    bool row_flag = false;
    bool row_op = false;
    QVariant on_base, off_base;
    int refreshes = 0;
    QList<QList<ChannelDelay>> writes;
    QList<Request> single_writes;

    QWidget *host_widget() override { return this; }
    void request_alarm_delay_refresh() override { ++refreshes; }
    void request_alarm_delay_write(const QList<ChannelDelay> &c) override { writes.append(c); }
    void request_alarm_delay_write_single(int ch, int on, int off) override
    {
        single_writes.append({QString::number(ch), on, off});
    }
    bool provides_alarm_delay_write_single() const override { return row_op; }
    QVariant alarm_delay_channel_count() const override { return count; }
    QVariant alarm_delay_fallback_count() const override { return fallback; }
    QString alarm_delay_target_name() const override { return target; }
    QString alarm_delay_channel_prefix() const override { return prefix; }
    bool alarm_delay_row_write() const override { return row_flag; }
    QVariant alarm_delay_on_base() const override { return on_base; }
    QVariant alarm_delay_off_base() const override { return off_base; }

    void publish(const QList<ChannelDelay> &c) { publish_alarm_delays(c); }
    void written(bool ok) { publish_alarm_delays_written(ok); }
};

using Boxes = orlune::test::RecordedBoxes;

QList<QPushButton *> buttons_of(QWidget *w) { return w->findChildren<QPushButton *>(); }

QPushButton *button_with(QWidget *w, const QString &needle)
{
    for (QPushButton *b : buttons_of(w))
        if (b->text().contains(needle))
            return b;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(QList<bool>)

class TestDigitalInputMixin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------ input states

    void input_states_are_normalised_to_the_input_count_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("labels");
        QTest::addColumn<QList<bool>>("bits");
        QTest::addColumn<QList<bool>>("states");
        QTest::newRow("short list") << 4 << 4 << QList<bool>{true, false, true} << QList<bool>{true, false, true, false};
        QTest::newRow("long list") << 2 << 2 << QList<bool>{false, true, true, true} << QList<bool>{false, true};
        QTest::newRow("fewer labels") << 4 << 2 << QList<bool>{true, true, true, true} << QList<bool>{true, true, true, true};
    }
    void input_states_are_normalised_to_the_input_count()
    {
        QFETCH(int, count);
        QFETCH(int, labels);
        QFETCH(QList<bool>, bits);
        QFETCH(QList<bool>, states);
        FakeDiHost host;
        host.di_count = count;
        QList<QLabel *> made;
        for (int i = 0; i < labels; ++i) {
            made << new QLabel(QStringLiteral("untouched"), &host);
            host._di_labels << made.last();
        }
        host._on_di(bits);
        QCOMPARE(host.di_states, states);
        for (int i = 0; i < labels; ++i)
            QCOMPARE(made[i]->text(), states[i] ? dic::on_text() : dic::off_text());
    }

    void applied_states_leave_the_labels_alone()
    {
        FakeDiHost host;
        host.di_count = 2;
        auto *l = new QLabel(QStringLiteral("untouched"), &host);
        host._di_labels << l;
        host.applied = QList<bool>{true, false};
        host._on_di({true, false});
        QCOMPARE(l->text(), QStringLiteral("untouched"));
        host._on_di({false, false});
        QCOMPARE(l->text(), dic::off_text());
    }

    void a_panel_without_an_input_count_stores_nothing()
    {
        FakeDiHost host;
        host.di_count = QVariant();
        QVERIFY_THROWS_EXCEPTION(PanelLookupError, host._on_di({true}));
        QVERIFY(host.di_states.isEmpty());
    }

    // ------------------------------------------------ mode-capable inputs

    void mode_capable_inputs_and_offsets_data()
    {
        QTest::addColumn<std::optional<QList<int>>>("channels");
        QTest::addColumn<std::optional<QList<int>>>("offsets");
        QTest::addColumn<QList<int>>("list");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("offset");  // -1: not mode-capable
        using L = std::optional<QList<int>>;
        QTest::newRow("defaults") << L() << L() << QList<int>{1, 2} << 2 << 1;
        QTest::newRow("defaults, input 3") << L() << L() << QList<int>{1, 2} << 3 << -1;
        QTest::newRow("repeats and zero") << L(QList<int>{3, 3, 0, 5}) << L() << QList<int>{3, 5} << 5 << 1;
        QTest::newRow("empty") << L(QList<int>{}) << L() << QList<int>{1, 2} << 1 << 0;
        QTest::newRow("positions") << L(QList<int>{1, 2, 5, 6}) << L() << QList<int>{1, 2, 5, 6} << 5 << 2;
        QTest::newRow("offset list") << L(QList<int>{1, 2, 5, 6}) << L(QList<int>{0, 1, 4, 5}) << QList<int>{1, 2, 5, 6}
                                     << 5 << 4;
        QTest::newRow("short offset list") << L(QList<int>{1, 2, 5, 6}) << L(QList<int>{0, 1, 4})
                                           << QList<int>{1, 2, 5, 6} << 5 << 2;
        QTest::newRow("gap") << L(QList<int>{1, 2, 5, 6}) << L(QList<int>{0, 1, 4, 5}) << QList<int>{1, 2, 5, 6} << 3
                             << -1;
    }
    void mode_capable_inputs_and_offsets()
    {
        QFETCH(std::optional<QList<int>>, channels);
        QFETCH(std::optional<QList<int>>, offsets);
        QFETCH(QList<int>, list);
        QFETCH(int, input);
        QFETCH(int, offset);
        FakeDiHost host;
        host.channels = channels;
        host.offsets = offsets;
        QCOMPARE(host._di_mode_channel_list(), list);
        const auto got = host._di_mode_register_offset(input);
        QCOMPARE(got.value_or(-1), offset);
        // The shared resolver asks the panel first and falls back to input - 1.
        QCOMPARE(cm::_resolve_di_register_offset(host, input), offset >= 0 ? offset : std::max(0, input - 1));
    }

    void caches_keep_inputs_1_and_2_without_dictionaries()
    {
        FakeDiHost host;
        host._set_di_mode_cache(5, 2);
        QCOMPARE(host._get_di_mode_cache(5), 0);
        host._set_di_mode_cache(1, 2);
        QCOMPARE(host.di1_mode.value_or(-1), 2);
        QCOMPARE(host._get_di_mode_cache(1), 2);
        QCOMPARE(host._get_di_ppr_cache(7), 1);  // the lower bound
        QCOMPARE(host._get_di_ppr_cache(2), 1);
        host._set_di_ppr_cache(2, 60);
        QCOMPARE(host._get_di_ppr_cache(2), 60);

        host._di_mode_dict = QMap<int, int>{};
        host._set_di_mode_cache(5, 2);
        QCOMPARE(host._get_di_mode_cache(5), 2);
        host._set_di_mode_cache(2, 1);
        QCOMPARE(host._di_mode_dict->value(2), 1);
        QCOMPARE(host.di2_mode.value_or(-1), 1);

        host.map.remove(cm::DI_PPR_MIN());
        QVERIFY_THROWS_EXCEPTION(PanelLookupError, host._get_di_ppr_cache(7));
    }

    void detail_polls_go_out_only_while_the_link_is_up()
    {
        FakeDiHost host;
        host._poll_details();
        host.comm_down = true;
        host._poll_details();
        host.comm_down = false;
        host.connected = false;
        host._poll_details();
        QCOMPARE(host.count(QStringLiteral("details")), 1);
    }

    // ------------------------------------------------ details

    void details_show_each_mode_with_its_reference_numbers()
    {
        FakeDiHost host;
        host.di_count = 6;
        host.channels = QList<int>{1, 2, 5, 6};
        host._di_mode_dict = QMap<int, int>{};
        host._di_ppr_dict = QMap<int, int>{};
        DiDetailLabels labels{new QLabel(&host), new QLabel(&host), new QLabel(&host), new QLabel(&host)};
        host._di_detail_labels[5] = labels;

        DiDetails d;
        d[5].mode = 0;
        d[5].ppr = 40;
        d[5].discrete = true;
        host._apply_details(d);
        QCOMPARE(host._get_di_ppr_cache(5), 40);
        QVERIFY(labels.state->text().contains(QStringLiteral("10005")));
        QVERIFY(labels.state->text().contains(dic::on_text()));
        QCOMPARE(labels.rps->text(), dic::status_placeholder());

        d[5] = DiDetail{};
        d[5].mode = 1;
        d[5].rps = 12;
        host._apply_details(d);
        QVERIFY(labels.rps->text().contains(QStringLiteral("30803")));
        QVERIFY(labels.rps->text().contains(QStringLiteral("12")));
        QVERIFY(labels.rpm->text().contains(QStringLiteral("30813")));
        QVERIFY(labels.rpm->text().contains(QStringLiteral("--")));  // not read: address only
        QCOMPARE(labels.state->text(), dic::status_placeholder());
        QCOMPARE(labels.counter->text(), dic::status_placeholder());

        d[5] = DiDetail{};
        d[5].mode = 2;
        d[5].counter = 4294967295LL;
        host._apply_details(d);
        QVERIFY(labels.counter->text().contains(QStringLiteral("30825")));
        QVERIFY(labels.counter->text().contains(QStringLiteral("4294967295")));

        d[5] = DiDetail{};
        d[5].mode = 3;
        host._apply_details(d);
        for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()})
            QCOMPARE(l->text(), dic::status_placeholder());
    }

    void details_update_caches_even_without_labels()
    {
        FakeDiHost host;
        auto *state = new QLabel(QStringLiteral("untouched"), &host);
        host.di1_detail_labels.state = state;
        DiDetails d;
        d[2].mode = 1;
        d[2].ppr = 77;
        d[9].mode = 2;  // not mode-capable: ignored
        host._apply_details(d);
        QCOMPARE(host._get_di_mode_cache(2), 1);
        QCOMPARE(host._get_di_ppr_cache(2), 77);
        // Input 1 has labels: they show its cached mode (0), whatever the payload held.
        QVERIFY(state->text().contains(QStringLiteral("10001")));
        state->setText(QStringLiteral("untouched"));
        host._apply_details({});
        QCOMPARE(state->text(), QStringLiteral("untouched"));
    }

    // ------------------------------------------------ write requests

    void write_requests_check_input_and_value_data()
    {
        QTest::addColumn<bool>("ppr");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("sent");
        QTest::newRow("mode of input 2") << false << 2 << 1 << true << true;
        QTest::newRow("mode of input 3") << false << 3 << 1 << true << false;
        QTest::newRow("mode offline") << false << 1 << 1 << false << false;
        QTest::newRow("unknown mode") << false << 1 << 5 << true << false;
        QTest::newRow("ppr 1") << true << 1 << 1 << true << true;
        QTest::newRow("ppr 10000") << true << 2 << 10000 << true << true;
        QTest::newRow("ppr 0") << true << 2 << 0 << true << false;
        QTest::newRow("ppr 10001") << true << 2 << 10001 << true << false;
        QTest::newRow("ppr 70000") << true << 2 << 70000 << true << false;
    }
    void write_requests_check_input_and_value()
    {
        QFETCH(bool, ppr);
        QFETCH(int, input);
        QFETCH(int, value);
        QFETCH(bool, connected);
        QFETCH(bool, sent);
        FakeDiHost host;
        host.connected = connected;
        const bool ok = ppr ? host.request_di_ppr_write(input, value) : host.request_di_mode_write(input, value);
        QCOMPARE(ok, sent);
        if (sent)
            QCOMPARE(host.requests, (QList<Request>{{ppr ? QStringLiteral("ppr") : QStringLiteral("mode"), input - 1, value}}));
        else
            QVERIFY(host.requests.isEmpty());
    }

    // ------------------------------------------------ input mode dialog

    // The dialog shows what the module gave as read, and nothing else: a
    // mode none of the entries holds chooses no entry, a value not given
    // leaves the entry empty, and a PPR outside the bounds is the module's
    // value all the same (the PPR write refuses it until corrected). What
    // is not known is named in the dialog.
    void mode_dialog_shows_the_input_registers_and_only_what_was_read_data()
    {
        QTest::addColumn<std::optional<int>>("mode");
        QTest::addColumn<std::optional<int>>("ppr");
        QTest::addColumn<int>("combo_index");
        QTest::addColumn<QString>("ppr_text");
        QTest::addColumn<QString>("named");  // empty: nothing named
        QTest::addColumn<DiSettingsNote>("note");
        const DiSettingsNote answered;
        QTest::newRow("mode 2") << std::optional<int>(2) << std::optional<int>(50) << 2 << QStringLiteral("50")
                                << QString() << answered;
        QTest::newRow("unknown mode") << std::optional<int>(5) << std::optional<int>(0) << -1 << QStringLiteral("0")
                                      << QStringLiteral("The module holds mode 5 for input 2 (HR 40802), none of the "
                                                        "listed modes")
                                      << answered;
        QTest::newRow("nothing known")
            << std::optional<int>() << std::optional<int>() << -1 << QString()
            << QStringLiteral("did not give the mode (HR 40802) and the pulses per revolution (HR 40812)") << answered;
        QTest::newRow("ppr not given") << std::optional<int>(1) << std::optional<int>() << 1 << QString()
                                       << QStringLiteral("the pulses per revolution (HR 40812) of input 2")
                                       << answered;
        QTest::newRow("ppr too high") << std::optional<int>(1) << std::optional<int>(20000) << 1
                                      << QStringLiteral("20000") << QString() << answered;
        // A signed read shows whole, longer than anything the field takes typed.
        QTest::newRow("signed ppr -32768") << std::optional<int>(1) << std::optional<int>(-32768) << 1
                                           << QStringLiteral("-32768") << QString() << answered;
        // Before the module has answered for the input, nothing was refused.
        QTest::newRow("not read yet")
            << std::optional<int>() << std::optional<int>() << -1 << QString()
            << QStringLiteral("Not read yet: the mode (HR 40802) and the pulses per revolution (HR 40812) of input 2")
            << DiSettingsNote{.answered = false};
        // Another input's register refused (the modules that read every
        // mode first then give none): that refusal is named, not this input.
        QTest::newRow("another input's mode refused")
            << std::optional<int>() << std::optional<int>() << -1 << QString()
            << QStringLiteral("Reading the mode of input 1 (HR 40801) was refused: exception 2. So the mode (HR "
                              "40802) and the pulses per revolution (HR 40812) of input 2 are not known")
            << DiSettingsNote{.answered = false,
                              .refused = {QStringLiteral("Reading the mode of input 1 (HR 40801) was refused: exception 2.")}};
    }
    void mode_dialog_shows_the_input_registers_and_only_what_was_read()
    {
        QFETCH(std::optional<int>, mode);
        QFETCH(std::optional<int>, ppr);
        QFETCH(int, combo_index);
        QFETCH(QString, ppr_text);
        QFETCH(QString, named);
        QFETCH(DiSettingsNote, note);
        FakeDiHost host;
        DiModeDialog dlg(&host, &host, 2, mode, ppr, note);
        QCOMPARE(dlg.windowTitle(), DiModeDialog::title_text(2, 40802, 40812));
        QVERIFY(dlg.header->text().contains(QStringLiteral("40802")));
        QVERIFY(dlg.ppr_label->text().contains(QStringLiteral("40812")));
        // As long as the largest value the field takes, or the value read.
        QCOMPARE(dlg.ppr_edit->maxLength(), std::max<int>(5, ppr_text.size()));
        QCOMPARE(dlg.combo->currentIndex(), combo_index);
        QCOMPARE(dlg.ppr_edit->text(), ppr_text);
        QCOMPARE(dlg._refusal_label->isVisibleTo(&dlg), !named.isEmpty());
        if (!named.isEmpty())
            QVERIFY2(dlg._refusal_label->text().contains(named), qPrintable(dlg._refusal_label->text()));
    }

    // Each button sends its own field, so each refuses while its own field
    // is not known, names it, and sends nothing; the other field does not
    // hold it back. A value the user sets goes out as set.
    void mode_dialog_each_write_waits_for_its_own_field()
    {
        Boxes boxes;
        FakeDiHost host;
        DiModeDialog ppr_unknown(&host, &host, 1, 2, std::nullopt);
        ppr_unknown._write_ppr();
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("pulses per revolution of input 1")),
                 qPrintable(boxes.seen[0].text));
        ppr_unknown._write_mode();
        QCOMPARE(host.requests, (QList<Request>{{QStringLiteral("mode"), 0, 2}}));
        ppr_unknown.ppr_edit->setFocus();
        QTest::keyClicks(ppr_unknown.ppr_edit, QStringLiteral("360"));
        ppr_unknown._write_ppr();
        QCOMPARE(host.requests.last(), (Request{QStringLiteral("ppr"), 0, 360}));

        host.requests.clear();
        // A mode none of the entries holds is not known either.
        DiModeDialog mode_unknown(&host, &host, 2, 7, 100);
        mode_unknown._write_mode();
        QCOMPARE(boxes.seen.size(), 2);
        QVERIFY2(boxes.seen[1].text.contains(QStringLiteral("holds mode 7 for input 2 (HR 40802), none of the listed "
                                                            "modes. Choose one")),
                 qPrintable(boxes.seen[1].text));
        QCOMPARE(mode_unknown.selected_mode, 7);  // a refused write changes nothing
        mode_unknown._write_ppr();
        QCOMPARE(host.requests, (QList<Request>{{QStringLiteral("ppr"), 1, 100}}));
        mode_unknown.combo->setCurrentIndex(1);
        Q_EMIT mode_unknown.combo->activated(1);
        mode_unknown._write_mode();
        QCOMPARE(host.requests.last(), (Request{QStringLiteral("mode"), 1, 1}));
        QCOMPARE(boxes.seen.size(), 2);

        // Before the module's first answer (the first seconds after an
        // attach) nothing was asked of it: the refusal says so, in the
        // words every writing dialog uses, and a list is chosen from.
        host.requests.clear();
        DiModeDialog not_asked(&host, &host, 1, std::nullopt, std::nullopt, DiSettingsNote{.answered = false});
        not_asked._write_mode();
        not_asked._write_ppr();
        QCOMPARE(boxes.seen.size(), 4);
        QCOMPARE(boxes.seen[2].text, QStringLiteral("Nothing was written: the mode of input 1 is not known (not read "
                                                    "yet from the module the panel holds now). Choose one."));
        QCOMPARE(boxes.seen[3].text, ReadFields::not_read_yet_text({QStringLiteral("the pulses per revolution of input 1")}));
        QVERIFY(host.requests.isEmpty());
    }

    // What the user set stays through reads until it is sent; once sent,
    // the next read shows what the module holds (the value written, or the
    // old one where the write did not go in).
    void mode_dialog_shows_the_module_after_a_write()
    {
        Boxes boxes;
        FakeDiHost host;
        DiModeDialog dlg(&host, &host, 1, 0, 10);
        dlg.combo->setCurrentIndex(2);
        Q_EMIT dlg.combo->activated(2);
        dlg.ppr_edit->setFocus();
        dlg.ppr_edit->selectAll();
        QTest::keyClicks(dlg.ppr_edit, QStringLiteral("360"));
        dlg.ppr_edit->clearFocus();
        dlg.show_module_values(0, 10, {});
        QCOMPARE(dlg.combo->currentData().toInt(), 2);
        QCOMPARE(dlg.ppr_edit->text(), QStringLiteral("360"));

        dlg._write_mode();
        dlg.show_module_values(1, 10, {});
        QCOMPARE(dlg.combo->currentData().toInt(), 1);
        QCOMPARE(dlg.ppr_edit->text(), QStringLiteral("360"));
        dlg._write_ppr();
        dlg.show_module_values(1, 12, {});
        QCOMPARE(dlg.ppr_edit->text(), QStringLiteral("12"));
        QCOMPARE(boxes.seen.size(), 0);
    }

    void mode_dialog_writes_only_checked_values()
    {
        Boxes boxes;
        FakeDiHost host;
        DiModeDialog dlg(&host, &host, 1, 0, 10);
        dlg.combo->setCurrentIndex(2);
        dlg._write_mode();
        dlg.combo->setCurrentIndex(1);
        dlg._write_mode();
        QCOMPARE(dlg.selected_mode, 1);
        for (const QString &bad : {QStringLiteral("0"), QString(), QStringLiteral("10001"), QStringLiteral("abc")}) {
            dlg.ppr_edit->setText(bad);
            dlg._write_ppr();
        }
        QCOMPARE(boxes.seen.size(), 4);
        QVERIFY(boxes.seen[0].text.contains(QStringLiteral("10000")));
        dlg.ppr_edit->setText(QStringLiteral("10000"));
        dlg._write_ppr();
        QCOMPARE(host.requests, (QList<Request>{{QStringLiteral("mode"), 0, 2},
                                               {QStringLiteral("mode"), 0, 1},
                                               {QStringLiteral("ppr"), 0, 10000}}));

        host.connected = false;
        dlg.combo->setCurrentIndex(0);
        dlg._write_mode();
        dlg._write_ppr();
        QCOMPARE(boxes.seen.size(), 6);
        // A host that is no HostPanel holds no link to word otherwise; the box
        // stands over the dialog, so the window's button is reached after it.
        QCOMPARE(boxes.seen.last().text, link_state_words(LinkState::NoLink, {.in_blocking_dialog = true}).text);
        QCOMPARE(dlg.selected_mode, 1);
        QCOMPARE(host.requests.size(), 3);
    }

    void mode_dialog_opener_checks_the_link_and_the_input()
    {
        Boxes boxes;
        FakeDiHost host;
        host._open_di_mode_dialog(1);  // connected but no client
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, link_state_words(LinkState::NoLink).title);
        QCOMPARE(boxes.seen[0].text, link_state_words(LinkState::NoLink).text);

        LoopbackDevice device;
        QVERIFY(device.start());
        host.client = make_modbus_client(device.link(0.3));
        host._open_di_mode_dialog(3);
        QCOMPARE(boxes.seen.size(), 2);
        QVERIFY(boxes.seen[1].text.contains(QStringLiteral("3")));
        QVERIFY(host.requests.isEmpty());

        // A real opening runs modally with what the module's details gave;
        // closing it asks for fresh details.
        int seen_index = -1;
        QString seen_ppr;
        auto open_and_look = [&](int input) {
            seen_index = -2;
            seen_ppr = QStringLiteral("?");
            QTimer::singleShot(50, [&] {
                auto *dlg = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget());
                if (!dlg)
                    return;
                seen_index = dlg->combo->currentIndex();
                seen_ppr = dlg->ppr_edit->text();
                dlg->reject();
            });
            host._open_di_mode_dialog(input);
        };
        host._apply_details({{2, DiDetail{.mode = 1, .ppr = 360}}});
        open_and_look(2);
        QCOMPARE(seen_index, 1);
        QCOMPARE(seen_ppr, QStringLiteral("360"));
        QCOMPARE(host.requests, (QList<Request>{{QStringLiteral("details")}}));
        QVERIFY(host.findChildren<DiModeDialog *>().isEmpty());

        // A refused detail read: the caches keep their values for the detail
        // labels, but the dialog shows nothing as read until a record
        // carries the input again.
        QVERIFY(host._on_di_read_refused(int(DigitalRead::Details), QStringLiteral("refused")));
        QCOMPARE(host._get_di_mode_cache(2), 1);
        open_and_look(2);
        QCOMPARE(seen_index, -1);
        QCOMPARE(seen_ppr, QString());
        // A record that carries the mode alone: the PPR stays not known.
        host._apply_details({{2, DiDetail{.mode = 2}}});
        open_and_look(2);
        QCOMPARE(seen_index, 2);
        QCOMPARE(seen_ppr, QString());
        // The host's own refresh of the same module hands a new client but
        // keeps the module: what was read stays.
        host._apply_details({{2, DiDetail{.mode = 0, .ppr = 60}}});
        host.client = make_modbus_client(device.link(0.3));
        open_and_look(2);
        QCOMPARE(seen_index, 0);
        QCOMPARE(seen_ppr, QStringLiteral("60"));
        // Values read from another module are not this one's.
        ++host.epoch;
        open_and_look(2);
        QCOMPARE(seen_index, -1);
        QCOMPARE(seen_ppr, QString());
    }

    // What the open mode dialog shows follows the records as they come, and
    // what it says of a missing value follows what the module did: not
    // answered yet, a refusal (named as the module's answer said it), or
    // an answer without the value. A refusal under another module is not
    // named for this one.
    void mode_dialog_follows_the_records_and_names_why_a_value_is_missing()
    {
        Boxes boxes;
        LoopbackDevice device;
        QVERIFY(device.start());
        FakeDiHost host;
        host.client = make_modbus_client(device.link(0.3));
        QStringList said;
        QList<int> indexes;
        QStringList pprs;
        const auto look = [&](DiModeDialog *dlg) {
            said << (dlg->_refusal_label->isVisibleTo(dlg) ? dlg->_refusal_label->text() : QString());
            indexes << dlg->combo->currentIndex();
            pprs << dlg->ppr_edit->text();
        };
        QTimer::singleShot(50, [&] {
            auto *dlg = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            look(dlg);  // nothing asked yet
            host._apply_details({{1, DiDetail{.mode = 2}}});
            look(dlg);  // the mode came, the PPR did not
            host._apply_details({{1, DiDetail{.mode = 1, .ppr = 720}}});
            look(dlg);
            dlg->reject();
        });
        host._open_di_mode_dialog(1);
        QCOMPARE(indexes, (QList<int>{-1, 2, 1}));
        QCOMPARE(pprs, (QStringList{QString(), QString(), QStringLiteral("720")}));
        QVERIFY2(said.value(0).startsWith(QStringLiteral("Not read yet: the mode (HR 40801) and the pulses per "
                                                         "revolution (HR 40811) of input 1")),
                 qPrintable(said.value(0)));
        QVERIFY2(said.value(1).startsWith(QStringLiteral("The module did not give the pulses per revolution (HR "
                                                         "40811) of input 1")),
                 qPrintable(said.value(1)));
        QCOMPARE(said.value(2), QString());

        // Input 2's mode refused: input 1's dialog names that refusal.
        const QString refusal = QStringLiteral("Reading the mode of input 2 (HR 40802) was refused: exception 2");
        QVERIFY(host._on_di_read_refused(int(DigitalRead::Details), refusal));
        said.clear();
        QTimer::singleShot(50, [&] {
            auto *dlg = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            look(dlg);
            dlg->reject();
        });
        host._open_di_mode_dialog(1);
        QVERIFY2(said.value(0).startsWith(refusal + QStringLiteral(". So the mode (HR 40801) and the pulses per "
                                                                   "revolution (HR 40811) of input 1 are not known")),
                 qPrintable(said.value(0)));
        // Another module: neither its refusal nor anything read is kept.
        ++host.epoch;
        said.clear();
        QTimer::singleShot(50, [&] {
            auto *dlg = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            look(dlg);
            dlg->reject();
        });
        host._open_di_mode_dialog(1);
        QVERIFY2(said.value(0).startsWith(QStringLiteral("Not read yet")), qPrintable(said.value(0)));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The universal module asks for details after its mode dialog closes
    // only when its periodic requests may go: not while a configuration
    // write is still on its way.
    void mode_dialog_close_on_the_universal_module_waits_for_a_write()
    {
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, 18);
        QVERIFY(device.start());
        device.set_holding(800, {1, 0});
        device.set_holding(810, {60, 1});
        ModbusClientPtr client = make_modbus_client(device.link(3.0));
        QVERIFY(client && client->connect());
        Uio444_20maPanel panel;
        panel.attach_client(client, 18, QStringLiteral("tcp"), 100000);
        QVERIFY(orlune::test::drain_worker(panel.worker()));
        // Only the closing dialog may ask for details here, not the tick.
        panel._detail_timer->stop();
        QSignalSpy details(&panel.di_requests, &DiWorkerRequests::_sig_poll_details);
        auto open_and_close = [&panel] {
            QTimer::singleShot(50, [] {
                if (auto *dlg = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget()))
                    dlg->reject();
            });
            panel._open_di_mode_dialog(1);
        };

        device.set_reply_delay_ms(1500);
        panel.request_alarm_delay_write({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        QVERIFY(panel._write_guard_active);
        open_and_close();
        QVERIFY(panel._write_guard_active);
        QCOMPARE(details.count(), 0);

        device.set_reply_delay_ms(0);
        QTRY_VERIFY_WITH_TIMEOUT(!panel._write_guard_active, 20000);
        QVERIFY(orlune::test::drain_worker(panel.worker()));
        open_and_close();
        QCOMPARE(details.count(), 1);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));
        panel.detach_client();
        client->close();
    }

    // ------------------------------------------------ counter reset

    void counter_reset_dialog_has_a_button_per_input_data()
    {
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<int>("height");
        QTest::newRow("1") << QList<int>{1} << 194;
        QTest::newRow("2") << QList<int>{1, 2} << 194;
        QTest::newRow("3") << QList<int>{1, 2, 3} << 238;
        QTest::newRow("4") << QList<int>{1, 2, 5, 6} << 238;
        // The widest captions: two-digit inputs (the 48DI's counting inputs).
        QTest::newRow("4, inputs 25-30") << QList<int>{25, 26, 29, 30} << 238;
    }
    void counter_reset_dialog_has_a_button_per_input()
    {
        QFETCH(QList<int>, channels);
        QFETCH(int, height);
        LoopbackDevice device;
        QVERIFY(device.start());
        FakeDiHost host;
        host.client = make_modbus_client(device.link(0.3));
        host.channels = channels;
        std::unique_ptr<QDialog> dlg(host._build_counter_reset_dialog());
        QVERIFY(dlg);
        QCOMPARE(dlg->size(), QSize(370, height));
        auto *grid = dlg->findChild<QGridLayout *>();
        QVERIFY(grid);
        QCOMPARE(grid->count(), channels.size());
        if (channels.size() == 3) {
            auto *third = qobject_cast<QPushButton *>(grid->itemAtPosition(1, 0)->widget());
            QVERIFY(third && third->text().contains(QStringLiteral("803")));  // coil 802 shown from 1
        }

        // On screen it keeps that size, and every caption has the room its
        // text takes in the font the dialog gives it (bold, padded).
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QCOMPARE(dlg->size(), QSize(370, height));
        const QList<QPushButton *> buttons = dlg->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), channels.size());
        for (QPushButton *b : buttons) {
            QVERIFY2(b->font().bold(), qPrintable(b->text()));
            const int text = b->fontMetrics().horizontalAdvance(b->text());
            QVERIFY2(b->width() >= b->sizeHint().width() && b->width() >= text + 2 * 10,
                     qPrintable(QStringLiteral("%1: %2 px wide, its text takes %3, its hint %4")
                                    .arg(b->text())
                                    .arg(b->width())
                                    .arg(text)
                                    .arg(b->sizeHint().width())));
            QVERIFY(dlg->rect().contains(QRect(b->mapTo(dlg.get(), QPoint(0, 0)), b->size())));
        }
        auto *label = dlg->findChild<QLabel *>();
        QVERIFY(label);
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        for (const QString &word : label->text().split(u' '))
            QVERIFY2(label->fontMetrics().horizontalAdvance(word) <= label->contentsRect().width(), qPrintable(word));
    }

    void counter_reset_pulses_the_coil_and_reports_failures_data()
    {
        // Which coil writes (1: on, 2: off) the module answers badly, and how:
        // "refused" (exception 4), "silent" (no answer), "foreign" (the write
        // taken, answered under another transaction id).
        QTest::addColumn<QList<int>>("spoilt");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("held");    // the reset coil is on at the end
        QTest::addColumn<QString>("said");  // a piece of the one box; empty: no box
        QTest::newRow("both succeed") << QList<int>{} << "" << 2 << true << false << "";
        // A refusal took nothing: no release, and it was not reset.
        QTest::newRow("on refused") << QList<int>{1} << "refused" << 1 << false << false
                                    << "The reset command for the production counter of input 5 (coil 803) was "
                                       "refused: Modbus exception 4";
        QTest::newRow("off refused") << QList<int>{2} << "refused" << 2 << false << true << "may still be set";
        // The module may have taken an on write it did not answer: the
        // release goes out, and the box says what may have happened.
        QTest::newRow("on unanswered")
            << QList<int>{1} << "silent" << 2 << false << false
            << "The module did not answer the reset command for the production counter of input 5 (coil 803), so "
               "it may have taken it. The reset was released (coil 803 switched off), so the counter is not held "
               "at zero. The counter of input 5 tells whether it was reset once the module answers again; while "
               "the link is lost it is not read.";
        QTest::newRow("on and release unanswered")
            << QList<int>{1, 2} << "silent" << 2 << false << false
            << "Releasing it (switching coil 803 off) failed too";
        QTest::newRow("on answered for another transaction")
            << QList<int>{1} << "foreign" << 2 << false << false
            << "The module's answer to the reset command for the production counter of input 5 (coil 803) was not "
               "valid";
    }
    void counter_reset_pulses_the_coil_and_reports_failures()
    {
        QFETCH(QList<int>, spoilt);
        QFETCH(QString, fault);
        QFETCH(int, writes);
        QFETCH(bool, ok);
        QFETCH(bool, held);
        QFETCH(QString, said);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, 7);
        QVERIFY(device.start());
        device.set_coils(800, {false, false, false, false});
        FakeDiHost host;
        host.unit = 7;
        host.channels = QList<int>{1, 2, 5, 6};
        host.client = make_modbus_client(device.link(0.3));
        QVERIFY(host.client->connect());
        std::atomic<int> coil_writes{0};
        std::atomic<int> address{-1};
        device.set_request_hook([&](int fc, int addr) {
            if (fc != 5)
                return;
            address = addr;
            const bool bad = spoilt.contains(++coil_writes);
            device.set_exception(bad && fault == QLatin1String("refused") ? 4 : 0);
            device.set_silent(bad && fault == QLatin1String("silent"));
            device.set_reply_transaction_shift(bad && fault == QLatin1String("foreign") ? 5 : 0);
        });
        BoundWorker worker(host);
        // Sent to the worker: the press returns at once, the box follows.
        QVERIFY(host._do_reset_single_counter(5));
        if (said.isEmpty())
            QVERIFY(worker.drained());
        else
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 8000);
        QVERIFY(worker.drained());
        device.set_request_hook({});
        QCOMPARE(coil_writes.load(), writes);
        QCOMPARE(boxes.seen.isEmpty(), ok);
        QCOMPARE(address.load(), 802);
        QCOMPARE(device.coils(802, 1).value(0), held);
        if (said.isEmpty()) {
            QVERIFY(boxes.seen.isEmpty());
        } else {
            QCOMPARE(boxes.seen.size(), 1);
            QVERIFY2(boxes.seen[0].text.contains(said), qPrintable(boxes.seen[0].text));
        }
        host.client->close();
    }

    void counter_reset_button_resets_and_closes()
    {
        Boxes boxes;
        LoopbackDevice device;
        QVERIFY(device.start());
        device.set_coils(800, {false, false});
        FakeDiHost host;
        host.client = make_modbus_client(device.link(0.3));
        QVERIFY(host.client->connect());
        std::atomic<int> writes_to_801{0};
        device.set_request_hook([&](int fc, int addr) {
            if (fc == 5 && addr == 801)
                ++writes_to_801;
        });
        bool closed_by_button = false;
        QTimer::singleShot(50, [&] {
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            QPushButton *b = button_with(dlg, QStringLiteral("coil 802"));
            if (!b)
                return;
            b->click();
            closed_by_button = !dlg->isVisible();
        });
        BoundWorker worker(host);
        host._reset_production_counter();
        QVERIFY(closed_by_button);
        QVERIFY(worker.drained());
        QCOMPARE(writes_to_801.load(), 2);
        QVERIFY(boxes.seen.isEmpty());
        host.client->close();

        host.connected = false;
        host._reset_production_counter();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text, link_state_words(LinkState::NoLink).text);
    }

    void counter_reset_dialog_goes_with_a_panel_that_goes_away_while_it_runs()
    {
        Boxes boxes;
        LoopbackDevice device;
        QVERIFY(device.start());
        auto *host = new FakeDiHost;
        host->client = make_modbus_client(device.link(0.3));
        QPointer<QDialog> dialog;
        bool was_open = false;
        QObject context;
        // The panel is destroyed from inside the dialog's own event loop, as
        // a host that drops its panel meanwhile would.
        QTimer::singleShot(50, &context, [&] {
            dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            was_open = dialog && dialog->isVisible();
            delete host;
        });
        host->_reset_production_counter();
        QVERIFY(was_open);
        QVERIFY(dialog.isNull());
        QVERIFY(boxes.seen.isEmpty());
    }

    // ------------------------------------------------ latched inputs

    void latch_dialog_opens_only_with_a_live_link()
    {
        Boxes boxes;
        FakeDiHost host;
        host.connected = false;
        host._open_latch_input_dialog();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);
        // The words for no link, as the analog openers give them.
        QCOMPARE(boxes.seen[0].title, link_state_words(LinkState::NoLink).title);
        QCOMPARE(boxes.seen[0].text, link_state_words(LinkState::NoLink).text);
        QVERIFY(!host._latch_dialog);

        host.connected = true;
        host._open_latch_input_dialog();
        QVERIFY(host._latch_dialog);
        LatchInputDialog *first = host._latch_dialog;
        first->close();

        host.comm_down = true;
        host._open_latch_input_dialog();
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[1].kind, BoxKind::Critical);
        // Connected with the link marked down: the words for a lost link.
        QCOMPARE(boxes.seen[1].title, link_state_words(LinkState::Lost).title);
        QCOMPARE(boxes.seen[1].text, link_state_words(LinkState::Lost).text);
        QVERIFY(!first->isVisible());

        host.comm_down = false;
        host.requests.clear();
        host._open_latch_input_dialog();
        QCOMPARE(host._latch_dialog.data(), first);  // the same dialog again
        QVERIFY(first->isVisible());
        QCOMPARE(host.requests, (QList<Request>{{QStringLiteral("latch_counters")}, {QStringLiteral("latch_inputs")}}));
        host._open_latch_input_dialog();  // still attached: nothing read again
        QCOMPARE(host.requests.size(), 2);
        first->close();
    }

    void latch_dialog_layout_follows_the_register_map()
    {
        FakeDiHost host;
        host.latch_cnt = 4;
        LatchInputDialog dlg(&host);
        QCOMPARE(dlg._status_labels.size(), 4);
        QCOMPARE(dlg._counter_labels.size(), 4);
        for (const QString &n : {QStringLiteral("10201"), QStringLiteral("10204"), QStringLiteral("30251"),
                                 QStringLiteral("30254"), QStringLiteral("251"), QStringLiteral("254")})
            QVERIFY2(dlg._summary_label->text().contains(n), qPrintable(n));
        QVERIFY(dlg.findChild<QScrollArea *>() == nullptr);
        auto *grid = dlg.findChild<QGridLayout *>();
        QVERIFY(grid);
        auto *name = qobject_cast<QLabel *>(grid->itemAtPosition(3, 0)->widget());
        QVERIFY(name->text().contains(QStringLiteral("3")) && name->text().contains(QStringLiteral("10203")));
        auto *reset3 = qobject_cast<QPushButton *>(grid->itemAtPosition(3, 3)->widget());
        QVERIFY(reset3->text().contains(QStringLiteral("253")));

        host.requests.clear();
        reset3->click();
        QCOMPARE(host.requests, (QList<Request>{{QStringLiteral("latch_reset"), 2}}));
        QTRY_COMPARE_WITH_TIMEOUT(host.count(QStringLiteral("latch_counters")), 1, 2000);
        button_with(&dlg, dic::read_caption())->click();
        QCOMPARE(host.count(QStringLiteral("latch_inputs")), 1);

        host.connected = false;
        reset3->click();  // offline: nothing
        QCOMPARE(host.count(QStringLiteral("latch_reset")), 1);
        dlg.close();

        FakeDiHost big;
        big.latch_cnt = 9;
        LatchInputDialog tall(&big);
        auto *scroll = tall.findChild<QScrollArea *>();
        QVERIFY(scroll);
        QCOMPARE(scroll->minimumHeight(), 240);
        QCOMPARE(scroll->maximumHeight(), 380);
        tall.close();
    }

    // The latched-input dialog is handed what the answers carried: a short
    // answer leaves the channels it did not carry out (the panel's own lists
    // stay one entry per channel), a refusal empties the block's list, and
    // an answer on another link is not this module's.
    void latch_lists_for_the_dialog_are_what_came()
    {
        FakeDiHost host;
        host.latch_cnt = 3;
        QVERIFY(host.latch_states_read().isEmpty());
        host._on_latch_inputs({true});
        host._on_latch_counters({1, 2, 3, 4});
        QCOMPARE(host.latch_inputs, (QList<bool>{true, false, false}));
        QCOMPARE(host.latch_states_read(), (QList<bool>{true}));
        QCOMPARE(host.latch_counters_read(), (QList<int>{1, 2, 3}));
        host.unit = 7;
        QVERIFY(host.latch_states_read().isEmpty());
        QVERIFY(host.latch_counters_read().isEmpty());
        host.unit = 1;
        QVERIFY(host._on_di_read_refused(int(DigitalRead::LatchedStates), QStringLiteral("refused")));
        QVERIFY(host.latch_states_read().isEmpty());
        QCOMPARE(host.latch_counters_read(), (QList<int>{1, 2, 3}));
        QVERIFY(host._on_di_read_refused(int(DigitalRead::LatchCounters), QStringLiteral("refused")));
        QVERIFY(host.latch_counters_read().isEmpty());
    }

    void latch_results_are_stored_and_drawn_while_attached()
    {
        FakeDiHost host;
        host.latch_cnt = 2;
        host._on_latch_inputs({true, false, true, true, true, true, true, true});
        QCOMPARE(host.latch_inputs, (QList<bool>{true, false}));
        LatchInputDialog dlg(&host);
        QCOMPARE(dlg._status_labels[0]->text(), dic::on_text());  // what the panel held
        QCOMPARE(dlg._status_labels[1]->text(), dic::off_text());
        host._on_latch_counters({5});
        QVERIFY(dlg._counter_labels[0]->text().contains(QStringLiteral("5")));
        // The panel keeps one entry per channel; the dialog is handed only
        // what the answer carried, so channel 2 is not shown as a count of 0.
        QCOMPARE(host.latch_counters, (QList<int>{5, 0}));
        QCOMPARE(host.latch_counters_read(), (QList<int>{5}));
        QCOMPARE(host.latch_states_read(), (QList<bool>{true, false}));

        // The same list again touches nothing.
        dlg._status_labels[0]->setText(QStringLiteral("marker"));
        host._on_latch_inputs({true, false});
        QCOMPARE(dlg._status_labels[0]->text(), QStringLiteral("marker"));
        // An empty list: nothing is known (never read, or refused), not "OFF".
        dlg._apply_states({});
        QCOMPARE(dlg._status_labels[0]->text(), dic::status_placeholder());

        // Closed: no more updates and no more counter reads.
        dlg.close();
        host.requests.clear();
        host._on_latch_inputs({true, true});
        QCOMPARE(dlg._status_labels[1]->text(), dic::status_placeholder());
        QTest::qWait(1300);
        QVERIFY(host.requests.isEmpty());

        dlg.ensure_connected();
        QCOMPARE(dlg._status_labels[1]->text(), dic::on_text());
        QCOMPARE(host.requests, (QList<Request>{{QStringLiteral("latch_counters")}, {QStringLiteral("latch_inputs")}}));
        QTRY_VERIFY_WITH_TIMEOUT(host.count(QStringLiteral("latch_counters")) >= 2, 2500);  // the 1 s refresh
        dlg.close();
    }

    // ------------------------------------------------ ON/OFF delays

    void delay_dialog_channel_count_data()
    {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << QVariant() << QVariant() << 4;
        QTest::newRow("fallback") << QVariant() << QVariant(6) << 6;
        QTest::newRow("zero") << QVariant(0) << QVariant() << 1;
        QTest::newRow("negative") << QVariant(-3) << QVariant() << 1;
        QTest::newRow("fraction") << QVariant(12.7) << QVariant() << 12;
        QTest::newRow("text") << QVariant(QStringLiteral("16")) << QVariant() << 16;
        QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << QVariant() << 4;
    }
    void delay_dialog_channel_count()
    {
        QFETCH(QVariant, count);
        QFETCH(QVariant, fallback);
        QFETCH(int, rows);
        FakeDelayHost host;
        host.count = count;
        host.fallback = fallback;
        AlarmDelayDialog dlg(&host);
        QCOMPARE(dlg._on_edits.size(), rows);
        QCOMPARE(dlg._off_edits.size(), rows);
        QCOMPARE(dlg._dialog_height, rows > 8 ? 620 : 0);
        QCOMPARE(host.refreshes, 1);
    }

    void delay_dialog_layout()
    {
        FakeDelayHost host;
        host.count = 24;
        host.target = QStringLiteral("  ");
        AlarmDelayDialog dlg(&host);
        QCOMPARE(dlg._delay_target_name, AlarmDelayDialog::default_target_name());
        QCOMPARE(dlg._delay_channel_prefix, AlarmDelayDialog::default_channel_prefix());
        for (const QString &n : {QStringLiteral("40401"), QStringLiteral("40424"), QStringLiteral("40451"),
                                 QStringLiteral("40474")})
            QVERIFY(dlg._intro_label->text().contains(n));
        QVERIFY(!dlg._row_write_enabled);
        QVERIFY(!button_with(&dlg, QStringLiteral("Write all")));
        dlg.show();
        QTRY_COMPARE_WITH_TIMEOUT(dlg.height(), 620, 2000);
        QVERIFY(dlg.width() >= 500);
        dlg.close();

        FakeDelayHost rows;
        rows.count = 3;
        rows.row_flag = true;
        rows.on_base = QStringLiteral("not a number");
        rows.off_base = 1000;
        AlarmDelayDialog without_op(&rows);
        QVERIFY(!without_op._row_write_enabled);  // the flag alone is not enough
        rows.row_op = true;
        AlarmDelayDialog with_rows(&rows);
        QVERIFY(with_rows._row_write_enabled);
        QVERIFY(with_rows._intro_label->text().contains(QStringLiteral("40401")));
        QVERIFY(with_rows._intro_label->text().contains(QStringLiteral("41001")));
        rows.publish({{0, 0}, {0, 0}, {0, 0}});
        with_rows._on_edits[2]->setText(QStringLiteral("42"));
        with_rows._off_edits[2]->setText(QStringLiteral("7"));
        auto *grid = with_rows.findChild<QGridLayout *>();
        qobject_cast<QPushButton *>(grid->itemAtPosition(3, 5)->widget())->click();
        QCOMPARE(rows.single_writes, (QList<Request>{{QStringLiteral("2"), 42, 7}}));
        QVERIFY(button_with(&with_rows, QStringLiteral("Write all")));
    }

    // Two rows typed, the first written and taken: its read-back shows
    // what the module holds in row 1 (also where that is not what was sent)
    // and leaves row 2 as typed. A write the module did not take leaves its
    // row as typed through the read that follows. Read gives every row the
    // module's values, and Write names every delay it lacks in one message.
    void delay_dialog_keeps_typed_rows_until_written()
    {
        Boxes boxes;
        FakeDelayHost host;
        host.count = 3;
        host.row_flag = host.row_op = true;
        AlarmDelayDialog dlg(&host);
        host.publish({{1, 2}, {3, 4}});
        const auto type = [](QLineEdit *edit, const QString &text) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
            edit->clearFocus();
        };
        type(dlg._on_edits[0], QStringLiteral("11"));
        type(dlg._off_edits[0], QStringLiteral("12"));
        type(dlg._on_edits[1], QStringLiteral("21"));
        type(dlg._off_edits[1], QStringLiteral("22"));
        dlg._write_one_clicked(0);
        QCOMPARE(host.single_writes, (QList<Request>{{QStringLiteral("0"), 11, 12}}));
        // Taken; the module holds 13 where 11 went by the read-back.
        host.written(true);
        host.publish({{13, 12}, {3, 4}});
        QCOMPARE(dlg._on_edits[0]->text(), QStringLiteral("13"));
        QCOMPARE(dlg._off_edits[0]->text(), QStringLiteral("12"));
        QCOMPARE(dlg._on_edits[1]->text(), QStringLiteral("21"));
        QCOMPARE(dlg._off_edits[1]->text(), QStringLiteral("22"));
        // Row 2 written, not taken: it stays as typed.
        dlg._write_one_clicked(1);
        QCOMPARE(host.single_writes.last(), (Request{QStringLiteral("1"), 21, 22}));
        host.written(false);
        host.publish({{13, 12}, {3, 4}});
        QCOMPARE(dlg._on_edits[1]->text(), QStringLiteral("21"));
        QCOMPARE(dlg._off_edits[1]->text(), QStringLiteral("22"));
        // Row 3 never came: Write all names both of its delays at once.
        dlg._write_clicked();
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("the ON delay of CH 3 and the OFF delay of CH 3 are not "
                                                            "known")) &&
                     boxes.seen[0].text.contains(QStringLiteral("or press Read")),
                 qPrintable(boxes.seen[0].text));
        QVERIFY(host.writes.isEmpty());
        // Read: the module's values in every row, the typed ones too.
        const int refreshes = host.refreshes;
        dlg._read_clicked();
        QCOMPARE(host.refreshes, refreshes + 1);
        host.publish({{13, 12}, {3, 4}});
        QCOMPARE(dlg._on_edits[1]->text(), QStringLiteral("3"));
        QCOMPARE(dlg._off_edits[1]->text(), QStringLiteral("4"));
    }

    void delay_dialog_applies_reads_and_checks_writes()
    {
        Boxes boxes;
        FakeDelayHost host;
        AlarmDelayDialog dlg(&host);
        // Before the first answer nothing is known.
        QVERIFY(dlg._on_edits[0]->text().isEmpty());
        QVERIFY(!dlg.field_known(dlg._on_edits[0]));
        host.publish({{1, 2}, {3, 4}});
        QCOMPARE(dlg._on_edits[1]->text(), QStringLiteral("3"));
        // Channels the answer did not carry are not known, never 0.
        QVERIFY(dlg._on_edits[3]->text().isEmpty());
        QVERIFY(!dlg.field_known(dlg._off_edits[2]));
        QVERIFY(dlg.delays_unknown());
        QVERIFY(dlg._refusal_label->text().contains(QStringLiteral("2 of the 4")));
        host.publish({});
        QCOMPARE(dlg._on_edits[0]->text(), QStringLiteral("1"));

        dlg._on_edits[0]->setText(QStringLiteral(" 42 "));
        dlg._off_edits[0]->clear();  // a delay the module gave, emptied: 0
        dlg._on_edits[1]->setText(QStringLiteral("65535"));
        QCOMPARE(dlg._parse_row_delays(0), std::optional(std::make_pair(42, 0)));
        QCOMPARE(dlg._parse_row_delays(1), std::optional(std::make_pair(65535, 4)));
        // A row nobody read or typed is named, not sent as 0.
        QVERIFY(!dlg._parse_row_delays(2));
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("the ON delay of CH 3")), qPrintable(boxes.seen[0].text));
        for (QLineEdit *edit : {dlg._on_edits[2], dlg._off_edits[2]}) {
            edit->setFocus();
            QTest::keyClicks(edit, QStringLiteral("1"));
        }
        for (const QString &bad : {QStringLiteral("65536"), QStringLiteral("-1"), QStringLiteral("1.5")}) {
            dlg._on_edits[2]->setText(bad);
            QVERIFY(!dlg._parse_row_delays(2));
        }
        QCOMPARE(boxes.seen.size(), 4);
        QVERIFY(boxes.seen[1].text.contains(QStringLiteral("3")));
        // The same title as every other typed value the dialogs refuse.
        QCOMPARE(boxes.seen[1].title, channel_dialog::invalid_input_title());

        dlg._write_clicked();  // row 3 invalid: one warning, nothing written
        QCOMPARE(boxes.seen.size(), 5);
        QVERIFY(host.writes.isEmpty());
        dlg._on_edits[2]->setText(QStringLiteral("9"));
        dlg._write_clicked();  // row 4 not known: one warning naming it, nothing written
        QCOMPARE(boxes.seen.size(), 6);
        QVERIFY(boxes.seen[5].text.contains(QStringLiteral("CH 4")));
        QVERIFY(host.writes.isEmpty());
        for (QLineEdit *edit : {dlg._on_edits[3], dlg._off_edits[3]}) {
            edit->setFocus();
            QTest::keyClicks(edit, QStringLiteral("0"));
        }
        dlg._write_clicked();
        QCOMPARE(host.writes.size(), 1);
        QCOMPARE(host.writes[0], (QList<ChannelDelay>{{42, 0}, {65535, 4}, {9, 1}, {0, 0}}));

        // A refusal takes nothing away: what the user typed stays and is
        // sent as typed, what this showing read keeps its value; an
        // untouched Write sends what is shown.
        dlg.show_refused(QStringLiteral("reading the delays was refused"));
        QVERIFY(dlg._refusal_label->isVisibleTo(&dlg));
        QCOMPARE(dlg._on_edits[3]->text(), QStringLiteral("0"));
        QCOMPARE(dlg._on_edits[1]->text(), QStringLiteral("65535"));
        QVERIFY(dlg.field_known(dlg._off_edits[1]));
        dlg._write_clicked();
        QCOMPARE(boxes.seen.size(), 6);
        QCOMPARE(host.writes.size(), 2);
        QCOMPARE(host.writes[1], host.writes[0]);
        host.publish({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        QVERIFY(!dlg.delays_unknown());
        QVERIFY(!dlg._refusal_label->isVisibleTo(&dlg));

        dlg.close();
        host.publish({{5, 5}});
        QCOMPARE(dlg._on_edits[0]->text(), QStringLiteral("1"));
        dlg.ensure_connected();
        QCOMPARE(host.refreshes, 2);
        // Shown again: a new showing starts from unknown until its read.
        QVERIFY(dlg._on_edits[0]->text().isEmpty());
        QVERIFY(!dlg.field_known(dlg._on_edits[0]));
        dlg.ensure_connected();
        QCOMPARE(host.refreshes, 2);
        host.publish({{5, 5}});
        QCOMPARE(dlg._on_edits[0]->text(), QStringLiteral("5"));

        // The host keeps one dialog and shows it again.
        AlarmDelayDialog *a = host.show_alarm_delay_dialog();
        a->close();
        QCOMPARE(host.show_alarm_delay_dialog(), a);
        a->close();
    }
};

QTEST_MAIN(TestDigitalInputMixin)
#include "test_digital_input_mixin.moc"
