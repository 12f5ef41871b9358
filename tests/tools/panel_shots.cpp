// Pictures of the module panels and their dialogs, for looking at them (not a
// test): a main window connected to a loopback module, scanned, and each
// panel and dialog saved as a PNG. The digital, relay and output pages
// show at the window's default size (1300 x 800), with every dialog they
// open.
//
//   xvfb-run -a build/tests/panel_shots /tmp/shots

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "app/light_palette.h"
#include "base/constants.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_2vi_dialogs.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_10v_dialogs.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_2ao_dialogs.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/analog_out/panel_4ao.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_in/panel_4ch_20ma_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_14ro.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_8di.h"
#include "panels/digital/panel_8do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_h2.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "panels/sensor/panel_qor_vek1_dialogs.h"
#include "panels/uio/panel_uio444.h"
#include "panels/loadcell/loadcell_rig.h"
#include "panels/loadcell/panel_1ld_dialogs.h"
#include "app/module_registry.h"
#include "tools/field_monitor_dialog.h"
#include "tools/panel_field_monitor.h"
#include "tools/panel_slave_simulator.h"
#include "tools/panel_test_station.h"
#include "tools/slave_sim_dialogs.h"
#include "tools/slave_sim_server.h"
#include "tools/test_station_convert.h"
#include "modbus/modbus_client.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QDir>
#include <QScrollBar>
#include <QSpinBox>
#include <QScrollArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

// The loopback devices answer at this unit id, and the loaders below also store it in holding
// register 100, so the address on the link and the one the module reports about itself agree.
constexpr int UNIT = 5;

QVector<quint16> float_words(std::initializer_list<double> values)
{
    QVector<quint16> out;
    for (double v : values) {
        const auto w = encode_float_words(v);
        out << (*w)[0] << (*w)[1];
    }
    return out;
}

// Fills the raw registers with thousandths of the float registers (12000 beside 12.0), because a
// panel may show either form. Channel 2 is the one in alarm, with its status bit, latch, count,
// offset and limits all set, while channel 4 has the open-sensor bit. One picture thus shows
// ordinary and exceptional rows side by side.
void load_4ch_20ma(LoopbackDevice &d)
{
    using namespace ch4_20ma;
    d.write_identification(QStringLiteral("4AI 20mA module"), MODULE_UID, 1, 2, 3);
    // Signed registers travel as unsigned words, so -1 is stored as 65535. The casts are needed
    // because a bare -1 inside the braces would be a narrowing conversion to quint16, which does
    // not compile.
    d.set_input(AI_RAW_ADDR, {12000, 4000, 20000, quint16(qint16(-1))});
    d.set_input(AI_FLOAT_ADDR, float_words({12.0, 4.0, 20.0, 3.5}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {false, false, false, true});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, true, false, false});
    d.set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {false, true, false, false});
    d.set_input(AI_ALARM_COUNTER_ADDR, {0, 3, 0, 0});
    d.set_holding(AI_OFFSET_ADDR, {0, quint16(qint16(-12)), 5, 0});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 0.995, 1.01, 1.0}));
    d.set_holding(AI_ALARM_MODE_ADDR, {0, 2, 0, 1});
    d.set_holding(AI_ALARM_MIN_ADDR, {0, quint16(qint16(-100)), 0, 4000});
    d.set_holding(AI_ALARM_MAX_ADDR, {0, 500, 0, 20000});
    d.set_holding(100, {UNIT, 9, 0});
}

// An 8-channel module (4-20 mA, or V/I with channels 5-8 voltage).
void load_8ch(LoopbackDevice &d, int uid)
{
    using namespace ch8_20ma;
    // Both 8-channel variants use the register addresses of ch8_20ma, and only the module id
    // written here differs between their two images. A change to the values below therefore alters
    // the pictures of both.
    d.write_identification(QStringLiteral("8AI module"), uid, 1, 2, 3);
    d.set_input(AI_RAW_ADDR, {12000, 4000, 20000, 8000, 2500, 5000, 7500, quint16(qint16(-5))});
    // Channels 1 to 7 hold the raw values divided by 1000, such as 2500 and 2.5. Channel 8 has raw
    // -5 but float 0.0, and is the channel whose open-sensor bit is set below.
    d.set_input(AI_FLOAT_ADDR, float_words({12.0, 4.0, 20.0, 8.0, 2.5, 5.0, 7.5, 0.0}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {false, false, false, false, false, false, false, true});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, true, false, false, false, false, false, false});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}));
    d.set_holding(AI_MASTER_MODE_ADDR, {1, 2, 300, 8});
    d.set_holding(100, {UNIT, 9, 0});
}
// These wrappers bind the module id so that each loader has the plain signature taking a device.
// The loop in main stores them as function pointers, which could not carry the extra argument.
void load_8ch_20ma(LoopbackDevice &d) { load_8ch(d, ch8_20ma::MODULE_UID); }
void load_8ch_vi(LoopbackDevice &d) { load_8ch(d, ch8_vi::MODULE_UID); }

// Channel 3 is the alarmed one: its raw 7300 lies above the 7000 stored as its maximum, and the
// status bit, latch and count of 2 are set to match. Its float value is 7.25 rather than 7.3, so a
// picture reveals which of the two forms is on display.
void load_4ch_10v(LoopbackDevice &d)
{
    using namespace ch4_10v;
    d.write_identification(QStringLiteral("4AI 10V module"), MODULE_UID, 1, 0, 0);
    d.set_input(AI_RAW_ADDR, {2500, 10000, 7300, quint16(qint16(-5))});
    d.set_input(AI_FLOAT_ADDR, float_words({2.5, 10.0, 7.25, -0.005}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {true, false, false, false});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, false, true, false});
    d.set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {false, false, true, false});
    d.set_input(AI_ALARM_COUNTER_ADDR, {0, 0, 2, 0});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 1.0, 0.998, 1.0}));
    d.set_holding(AI_ALARM_MODE_ADDR, {0, 0, 2, 0});
    d.set_holding(AI_ALARM_MAX_ADDR, {0, 0, 7000, 0});
    d.set_holding(100, {UNIT, 9, 0});
}

// The second channel reads 12480 against a stored maximum of 12000, so the alarm bit set for it
// agrees with its numbers. If you change one of the three, change the others too, or the picture
// will contradict itself.
void load_2vi(LoopbackDevice &d)
{
    using namespace ch2vi;
    d.write_identification(QStringLiteral("2AI VI module"), MODULE_UID, 1, 0, 0);
    d.set_input(AI_RAW_ADDR, {7350, 12480});
    d.set_input(AI_FLOAT_ADDR, float_words({7.35, 12.48}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {false, false});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, true});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 1.0}));
    d.set_holding(AI_ALARM_MODE_ADDR, {0, 2});
    d.set_holding(AI_ALARM_MAX_ADDR, {0, 12000});
    d.set_holding(AI_MASTER_MODE_ADDR, {0, 1, 100, 2});
    d.set_holding(100, {UNIT, 9, 0, 1, 500});
}

void load_2di(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("2DI module"), di2::MODULE_UID, 1, 3, 7);
    d.set_discrete(0, {true, false});
    d.set_holding(800, {1, 2});
    d.set_holding(810, {60, 1000});
    d.set_input(800, {12, 0});
    d.set_input(810, {720, 0});
    d.set_input(820, {0, 0, 22136, 4660});
    d.set_discrete(200, {false, true});
    d.set_input(250, {3, 7});
    d.set_holding(100, {UNIT, 9, 0});
}

// The second output holds 12000 in raw form but 12.5 as a float, where an exact match would be
// 12.0. The gap is visible when shoot_analog_output switches the panel to float, and proves that
// the second window picture really comes from the float registers.
void load_2ao(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("2AO module"), ao2::MODULE_UID, 1, 2, 0);
    d.set_holding(0, {4000, 12000});
    d.set_holding(20, float_words({4.0, 12.5}));
    d.set_holding(900, {0, quint16(qint16(-20))});
    d.set_holding(920, float_words({1.0, 0.995}));
    d.set_holding(990, {0, 1, 100, 2});
    d.set_holding(100, {UNIT, 9, 0, 0, 10, 0, 0});
}

// The same layout as the two-output image, widened to four channels: one register each for raw
// values and offsets, two each for floats and gains. The blocks therefore span 4 and 8 registers,
// and the last word of the block at 990 is the channel count here as it is there.
void load_4ao(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4AO module"), ao4::MODULE_UID, 1, 2, 0);
    d.set_holding(0, {4000, 12000, 20000, 0});
    d.set_holding(20, float_words({4.0, 12.5, 20.0, 0.0}));
    d.set_holding(900, {0, quint16(qint16(-20)), 15, 0});
    d.set_holding(920, float_words({1.0, 0.995, 1.002, 1.0}));
    d.set_holding(990, {0, 1, 100, 4});
    d.set_holding(100, {UNIT, 9, 0, 0, 10, 0, 0});
}

// The output and input blocks scale differently: output 12000 stands beside 120.0, a factor of
// 100, while input 38500 stands beside 38.5, a factor of 1000. Keep each factor when changing a
// value, or the raw and float pictures will disagree.
void load_1ao_300ma(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("1AO 300 mA module"), ao1::MODULE_UID, 1, 2, 0);
    d.set_holding(0, {12000});
    d.set_holding(20, float_words({120.0}));
    d.set_holding(900, {0});
    d.set_holding(920, float_words({1.0}));
    d.set_holding(990, {0, 0, 0, 1});
    d.set_holding(600, {0, 0});
    d.set_holding(620, float_words({1.0, 1.0}));
    d.set_holding(790, {0, 0, 0, 2});
    d.set_holding(100, {UNIT, 9, 0, 0, 10, 0, 0});
    d.set_input(0, {38500, 21000});
    d.set_input(20, float_words({38.5, 21.0}));
    d.set_discrete(600, {false, true});
}

// The high-speed settings sit in the second slot of the blocks that the 8-output image fills from
// their start: 500 + 1, 510 + 2 and 530 + 1. The step is two at 510 because each value there takes
// two registers.
void load_2do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("2DO module"), do2::MODULE_UID, 1, 1, 1);
    d.set_coils(0, {true, false});
    d.set_holding(501, {2});
    d.set_holding(512, {50, 0});
    d.set_holding(531, {250});
    d.set_coils(501, {true});
    d.set_holding(100, {UNIT, 9, 0, 0, 10, 30, 1});
}

// Three high-speed outputs share these blocks, with one register each at 500 and 530 and a
// low/high pair each at 510. The second output's pair therefore starts at 512, the address main
// later refuses in order to show a failed read in the Y6 dialog.
void load_8do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("8DO module"), do8::MODULE_UID, 1, 1, 1);
    d.set_coils(0, {true, false, true, false, false, false, false, true});
    d.set_holding(500, {1, 2, 0});
    d.set_holding(510, {20000, 0, 20, 0, 50, 0});
    d.set_holding(530, {500, 100, 1000});
    d.set_coils(500, {false, true, false});
    d.set_holding(100, {UNIT, 9, 0, 0, 10, 30, 1});
}

// Combines the input side of a 4DI/4DO module with the three-slot high-speed blocks of the
// 8-output one, so its page has both counting inputs and high-speed dialogs to show.
void load_4di4do_pnp(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4DI/4DO PNP module"), pnp4::MODULE_UID, 1, 1, 1);
    d.set_discrete(0, {true, false, true, false});
    d.set_coils(0, {false, true, false, true});
    d.set_holding(800, {1, 2});
    d.set_holding(810, {60, 1});
    d.set_input(800, {12});
    d.set_input(810, {720});
    d.set_input(822, {4321, 0});
    d.set_holding(500, {1, 2, 0});
    // Each pair is one 32-bit value with the low word first. The second pair, 34464 and 1, is 1 *
    // 65536 + 34464 = 100000, a value too large for one register, so the picture also shows that
    // the high word is used.
    d.set_holding(510, {1000, 0, 34464, 1, 0, 0});
    d.set_holding(530, {500, 250, 0});
    d.set_coils(500, {false, true, false});
    d.set_holding(100, {UNIT, 9, 0});
}

// Holds the same inputs, outputs and counting values as the PNP image above under another module
// id, but leaves out the high-speed blocks at 500, 510 and 530.
void load_4di4do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4DI/4DO module"), dido4::MODULE_UID, 1, 1, 1);
    d.set_discrete(0, {true, false, true, false});
    d.set_coils(0, {false, true, false, true});
    d.set_holding(800, {1, 2});
    d.set_holding(810, {60, 1});
    d.set_input(800, {12});
    d.set_input(810, {720});
    d.set_input(822, {4321, 0});
    d.set_holding(100, {UNIT, 9, 0});
}

// Puts analog inputs, digital inputs and digital outputs in one image, since this module's page
// shows all three. No float block is written, so the analog values exist here only in raw form.
void load_uio444(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("Universal I/O module"), uio444::MODULE_UID, 1, 1, 1);
    d.set_input(0, {4012, 11873, 19950, 7421});
    d.set_discrete(620, {false, false, false, true});
    d.set_discrete(600, {false, true, false, false});
    d.set_discrete(0, {true, false, true, false});
    d.set_coils(0, {false, true, false, true});
    d.set_holding(660, {0, 2, 0, 0});
    d.set_holding(700, {0, 10000, 0, 0});
    d.set_holding(720, {0, 2, 0, 0});
    // The delays rise from channel to channel and differ between the two blocks, so a row that
    // showed its neighbour's value, or the wrong block's, would stand out.
    d.set_holding(400, {10, 20, 30, 40});
    d.set_holding(450, {5, 15, 25, 35});
    d.set_holding(800, {1, 2});
    d.set_holding(810, {60, 1});
    d.set_input(800, {12});
    d.set_input(810, {720});
    d.set_input(822, {4321, 0});
    d.set_holding(100, {UNIT, 9, 0});
}

// One digital input module: a few inputs on, its counting inputs in the
// modes 0, 1, 2 and 3 (as far as it has them), some latches set.
void load_di(LoopbackDevice &d, const QString &name, int uid, const DiModuleMap &m)
{
    // Addresses and counts come from the module's map instead of constants, so one image serves
    // modules of different sizes. The map must have at least two inputs, because the second one is
    // latched below.
    d.write_identification(name, uid, 1, 3, 7);
    QVector<bool> states(m.input_count, false);
    // Every third input is on, starting with the first. With 8 inputs these are indexes 0, 3 and
    // 6, and the pattern carries on the same way through 48.
    for (int i = 0; i < m.input_count; i += 3)
        states[i] = true;
    d.set_discrete(m.status_addr, states);
    // Cuts the list to the number of counting inputs the map has: two of them get modes 0 and 1. A
    // map with more than four would still get only these four values, since mid() stops at the end
    // of the list.
    d.set_holding(m.mode_addr, QVector<quint16>{0, 1, 2, 3}.mid(0, m.counting_offsets.size()));
    d.set_holding(m.ppr_addr, QVector<quint16>{60, 100, 1000, 7}.mid(0, m.counting_offsets.size()));
    // The second counting input turns at 12 revolutions per second, and the line below gives it 12
    // * 60 = 720 per minute. These two lists are written whole, whatever the number of counting
    // inputs.
    d.set_input(m.rps_addr, {0, 12, 0, 0});
    d.set_input(m.rpm_addr, {0, 720, 0, 0});
    // Each counter takes two registers. The second one holds 22136 and 4660, which are 0x5678 and
    // 0x1234. With the low word first they make 0x12345678, or 305419896, so swapped words would
    // be plain to see.
    d.set_input(m.counter_addr, {0, 0, 22136, 4660, 1, 2, 0, 0});
    QVector<bool> latches(m.input_count, false);
    latches[1] = true;
    d.set_discrete(m.latch_status_addr, latches);
    // Each input gets a latch count of 3, though only the second is latched now, so the count
    // column is filled for unlatched rows as well.
    d.set_input(m.latch_counter_addr, QVector<quint16>(m.input_count, 3));
    d.set_holding(100, {UNIT, 9, 0});
}
void load_8di(LoopbackDevice &d) { load_di(d, QStringLiteral("8DI module"), di8::MODULE_UID, di8::module_map()); }
void load_24di(LoopbackDevice &d) { load_di(d, QStringLiteral("24DI module"), di24::MODULE_UID, di24::module_map()); }
void load_48di(LoopbackDevice &d) { load_di(d, QStringLiteral("48DI module"), di48::MODULE_UID, di48::module_map()); }
void load_12di12do(LoopbackDevice &d)
{
    // The shared loader writes the identification and the whole input side, and this function adds
    // just the coils. Changes to the input patterns therefore belong in load_di and show on this
    // module's page too.
    load_di(d, QStringLiteral("12DI/12DO module"), dido12::MODULE_UID, dido12::module_map());
    d.set_coils(0, {true, false, false, true, false, false, true, false, false, false, false, true});
}

// Waits first, with the event loop running, so that queued answers, layout and painting reach the
// widget before it is grabbed. A null widget is allowed and counts as a failed picture, which lets
// callers pass a dialog pointer without first checking that it opened. Callers collect the result
// with &=, which does not short-circuit, so later pictures are still taken after a failure.
bool save(QWidget *w, const QString &dir, const QString &name)
{
    QTest::qWait(500);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = w && w->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// The window again at its smallest width; it is left at its size before.
bool save_narrow(QWidget *w, const QString &dir, const QString &name)
{
    const QSize was = w->size();
    // An explicit minimum width can be 0 when nobody set one, so the layout's own minimum is
    // considered too and the larger wins: 0 and 900 give 900. The height stays as it was, so only
    // the effect of the width is seen.
    w->resize(qMax(w->minimumWidth(), w->minimumSizeHint().width()), was.height());
    const bool ok = save(w, dir, name + QStringLiteral("_min"));
    w->resize(was);
    // Lets the layout settle at the restored size, so that what the caller shoots next does not
    // start from the narrow one.
    QTest::qWait(200);
    return ok;
}

// The window while its module is silent and the link is lost, then after
// the host's refresh once the module answers again: <name>_link_lost and
// <name>_after_refresh.
bool save_link_lost_and_back(orlune::test::ConnectedWindow &c, HostPanel *panel, const QString &dir,
                             const QString &name)
{
    // No disconnect is made: the device merely stops answering, and the panel has to find the loss
    // through its own unanswered requests. If it has not done so within five seconds, the result
    // is false but the picture is still taken, showing what state it was in.
    c.device.set_silent(true);
    bool ok = QTest::qWaitFor([panel] { return panel->comm_down(); }, 5000);
    ok &= save(c.window.get(), dir, name + QStringLiteral("_link_lost"));
    // The device must answer again before the refresh is pressed, or the refresh itself would run
    // into the silence. It is left answering afterwards, so the caller can go on using the same
    // window.
    c.device.set_silent(false);
    c.window->_on_refresh_clicked();
    // The refresh carries on after the click returns, so its busy flag is polled. The bound is 15
    // seconds, three times that of the loss above.
    ok &= QTest::qWaitFor([&c] { return !c.window->_refresh_busy; }, 15000);
    QTest::qWait(2500);  // the polls and the first detail tick
    ok &= save(c.window.get(), dir, name + QStringLiteral("_after_refresh"));
    return ok;
}

// The window's own first size; the digital, relay and output pages are
// shown at it.
constexpr int DEFAULT_WIDTH = 1300;
constexpr int DEFAULT_HEIGHT = 800;

// The dialogs a digital, relay or output page opens, each saved as
// <name>_<dialog>: the mode dialog of its first counting input (pages with
// counting inputs), the latched inputs (pages with inputs), the ON/OFF delays (when `delays`),
// then the communication settings.
bool save_digital_dialogs(QWidget *panel, const QString &dir, const QString &name, bool delays)
{
    bool ok = true;
    // The cast looks at the panel's real type, and null means the page has no digital-input part.
    // In that case the mode, reset and latch dialogs are skipped without counting as failures, so
    // pages with only outputs can use this function too.
    auto *di = dynamic_cast<digital_input_panel *>(panel);
    if (di && di->di1_mode_btn) {
        // Falls back to input 1 twice: once when the panel gives no list of counting inputs, and
        // once when the list is empty. A list of 3 and 4 yields 3.
        const int input = di->di_mode_channels().value_or(QList<int>{1}).value(0, 1);
        // The current mode and pulse setting are read while the constructor's arguments are
        // evaluated, so an exception from either read also lands in the handler below. It costs
        // this one picture and the final result, and the remaining dialogs are still shot.
        try {
            DiModeDialog mode(panel, di, input, di->_di_mode_read(input), di->_di_ppr_read(input));
            mode.show();
            ok &= save(&mode, dir, name + QStringLiteral("_mode_dialog"));
        } catch (const std::exception &e) {
            std::printf("FAILED %s mode dialog: %s\n", qPrintable(name), e.what());
            ok = false;
        }
    }
    if (di && di->di1_mode_btn) {
        // A null result skips the picture without failing the run. The dialog is deleted through
        // the event loop instead of at once, so events still pending for it can finish first.
        if (QDialog *reset = di->_build_counter_reset_dialog()) {
            reset->show();
            ok &= save(reset, dir, name + QStringLiteral("_counter_reset_dialog"));
            reset->close();
            reset->deleteLater();
        }
    }
    if (di) {
        di->_open_latch_input_dialog();
        // Together with the wait inside save this gives the dialog a full second to fill its rows
        // before it is grabbed. Should it not have opened, the pointer is null and save reports
        // the failure.
        QTest::qWait(500);
        ok &= save(di->_latch_dialog.data(), dir, name + QStringLiteral("_latch_dialog"));
        if (di->_latch_dialog)
            di->_latch_dialog->close();
    }
    // Having the delay interface is not enough: the caller must ask for the dialog as well. The
    // 14-relay page and the pages with inputs alone pass false, so nothing is opened for them.
    if (auto *host = dynamic_cast<AlarmDelayHost *>(panel); host && delays) {
        host->show_alarm_delay_dialog();
        QTest::qWait(500);
        ok &= save(host->alarm_delay_dialog(), dir, name + QStringLiteral("_delay_dialog"));
        host->close_alarm_delay_dialog();
    }
    if (auto *status = qobject_cast<PanelStatusBase *>(panel)) {
        // The call returns while the dialog is still open, so it can be grabbed from here.
        // Rejecting it afterwards closes it without applying any settings.
        BaudParityDialog *dlg = status->_show_baud_parity_dialog();
        ok &= save(dlg, dir, name + QStringLiteral("_settings"));
        if (dlg)
            dlg->reject();
    }
    return ok;
}

// Lights outputs at indexes 0, 5, 10, 15 and 20. The ON delays are all 100 and the OFF delays all
// 200, so the two columns of the delay dialog cannot be mistaken for each other.
void load_24do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("24DO module"), do24::MODULE_UID, 1, 2, 3);
    QVector<bool> out(24, false);
    for (int i = 0; i < 24; i += 5)
        out[i] = true;
    d.set_coils(0, out);
    d.set_holding(400, QVector<quint16>(24, 100));
    d.set_holding(450, QVector<quint16>(24, 200));
    d.set_holding(100, {UNIT, 9, 0});
}

// The inputs, outputs and latches repeat at different steps (3, 5 and 4), so the three groups
// never look alike. At index 6 all three are on: 6 % 3 is 0, 6 % 5 is 1 and 6 % 4 is 2. That row
// also has a count of 18, an ON delay of 70 and an OFF delay of 35.
void load_24di24do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("24DI/24DO module"), di24do::MODULE_UID, 1, 2, 3);
    QVector<bool> in(24, false), out(24, false), latched(24, false);
    QVector<quint16> counters(24, 0), on(24, 0), off(24, 0);
    for (int i = 0; i < 24; ++i) {
        in[i] = i % 3 == 0;
        out[i] = i % 5 == 1;
        latched[i] = i % 4 == 2;
        counters[i] = static_cast<quint16>(i * 3);
        on[i] = static_cast<quint16>(10 * (i + 1));
        off[i] = static_cast<quint16>(5 * (i + 1));
    }
    d.set_discrete(0, in);
    d.set_coils(0, out);
    d.set_discrete(200, latched);
    d.set_input(250, counters);
    d.set_holding(400, on);
    d.set_holding(450, off);
    d.set_holding(100, {UNIT, 9, 0});
}

void load_14ro(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("14RO module"), ro14::MODULE_UID, 1, 2, 3);
    d.set_coils(0, {true, false, true, false, false, false, true, false, true, true, false, false, false, true});
    d.set_holding(100, {UNIT, 9, 0});
}

// The window, calibration, master-mode and data-type pictures of an analog
// output panel, then the window again in float form. False when the scan
// does not open the panel.
template <typename Panel, typename DataTypeDialog>
bool shoot_analog_output(void (*load)(LoopbackDevice &), const QString &name, const QString &dir, bool &ok)
{
    // Two kinds of failure leave here by different ways. A device or scan that fails returns false
    // and makes main stop, while a picture that fails only clears the caller's flag and the
    // shooting goes on.
    orlune::test::ConnectedWindow c(UNIT);
    if (!c.open(load))
        return false;
    c.window->resize(1300, 800);  // the window's own first size
    c.window->show();
    auto *panel = c.template scan_as<Panel>();
    if (!panel)
        return false;
    QTest::qWait(1000);
    ok &= save(c.window.get(), dir, name + QStringLiteral("_window"));
    panel->_open_calibration_dialog();
    ok &= save(panel->_calibration_dialog, dir, name + QStringLiteral("_calibration"));
    if (panel->_calibration_dialog)
        panel->_calibration_dialog->close();
    panel->_open_master_mode_dialog();
    ok &= save(panel->_master_mode_dialog, dir, name + QStringLiteral("_master_mode"));
    if (panel->_master_mode_dialog)
        panel->_master_mode_dialog->close();
    // The dialog lives on the stack yet has the panel as its parent. That works because it is
    // declared after the window and so destroyed before it, which takes it out of the parent's
    // child list. Were the parent destroyed first, it would try to delete a stack object.
    DataTypeDialog dt(panel, false);
    dt.show();
    ok &= save(&dt, dir, name + QStringLiteral("_data_type"));
    dt.close();
    // Float form, as the data type dialog would set it.
    panel->is_float_mode = true;
    // The flag above must already be set when the page is redrawn. The signal then passes the new
    // mode on to whatever is connected to it, and the wait that follows leaves time for values in
    // float form to arrive.
    panel->_refresh_display_mode_ui();
    Q_EMIT panel->_sig_set_float_mode(true);
    QTest::qWait(1000);
    ok &= save(c.window.get(), dir, name + QStringLiteral("_window_float"));
    return true;
}

} // namespace

// The tools at their own default sizes: the test station in the main window
// (1300 x 800) and its coil dialog, the simulator window and its dialogs, the
// field monitor window, its row dialog and its link-check report.
bool shoot_tools(const QString &dir)
{
    // Each tool gets its own scope, so its windows and device are gone before the next tool opens.
    // Returning false early means the test station could not be set up, and then the simulator and
    // the monitor are not shot either.
    bool ok = true;
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open([](LoopbackDevice &d) { d.set_holding(0, {0x002A, 7, 65535}); }))
            return false;
        c.window->resize(1300, 800);
        c.window->show();
        // The test station is not found by a scan but chosen by its registry entry's position in
        // the module list. Its panel is expected to exist as soon as the index has changed, and
        // the cast below checks that without waiting.
        c.window->module_select_combo->setCurrentIndex(test_station_entry().combo_index);
        auto *station = qobject_cast<TestStationPanel *>(c.window->_active_panel.data());
        if (!station)
            return false;
        // Picks the Modbus function by its code, 3 for reading holding registers, instead of by
        // its position, so reordering the list does not matter.
        station->func_combo->setCurrentIndex(station->func_combo->findData(3));
        station->_read_once();
        ok &= save(c.window.get(), dir, QStringLiteral("tool_test_station_window"));
        ForceCoilDialog force(station, 1, 8);
        force.show();
        ok &= save(&force, dir, QStringLiteral("tool_test_station_force_coils"));
    }
    {
        slave_sim::SlaveSimulatorWindow sim;
        sim.show();
        ok &= save(&sim, dir, QStringLiteral("tool_simulator_window"));
        // Serving over RTU frames on TCP, the holding registers shown: the
        // longest status line and the data-type choice.
        slave_sim::SlaveSimulatorPanel &panel = *sim._panel;
        // The tab is found by the function code stored on its button and then really clicked, so
        // the page changes by the same route as for a user.
        for (QPushButton *b : panel._tab_btns)
            if (b->property("fc").toInt() == 3)
                b->click();
        slave_sim::SimLinkParams serving = slave_sim::SimLinkParams::object();
        serving["mode"] = slave_sim::MODE_RTU_OVER_TCP().toStdString();
        serving["host"] = "127.0.0.1";
        // Port 0 lets the operating system choose a free port, so the run does not collide with a
        // Modbus server already on this machine.
        serving["tcp_port"] = 0;
        serving["device_id"] = 17;
        panel._apply_link_params(serving);
        // Serving does not have to be up when the parameters have been applied, so the panel's
        // flag is polled for up to three seconds. The picture is taken either way, and a timeout
        // still fails the run.
        ok &= QTest::qWaitFor([&] { return panel._running; }, 3000);
        ok &= save(&sim, dir, QStringLiteral("tool_simulator_serving"));
        slave_sim::ConnectionDialog link(&sim);
        link.show();
        ok &= save(&link, dir, QStringLiteral("tool_simulator_link_serial"));
        // The same dialog is switched from its opening mode to a socket mode, so the pair of
        // pictures shows how its fields change with the mode.
        link.mode_combo->setCurrentIndex(link.mode_combo->findData(slave_sim::MODE_RTU_OVER_TCP()));
        ok &= save(&link, dir, QStringLiteral("tool_simulator_link_socket"));
        slave_sim::EditValueDialog reg(&sim, 3, 9, QStringLiteral("1234"));
        reg.show();
        ok &= save(&reg, dir, QStringLiteral("tool_simulator_edit_register"));
        slave_sim::EditValueDialog bit(&sim, 1, 9, QString(), true);
        bit.show();
        ok &= save(&bit, dir, QStringLiteral("tool_simulator_edit_coil"));
    }
    {
        FieldMonitorWindow mon;
        mon.show();
        ok &= save(&mon, dir, QStringLiteral("tool_monitor_window"));
        // This configuration is handed only to the dialog below and never added to the monitor's
        // own list, so the monitor window keeps its default rows.
        ChannelConfig tcp(0);
        tcp.conn_type = field_monitor::MODE_MODBUS_TCP();
        tcp.label = QStringLiteral("Boiler pressure");
        // Both row dialogs are children of the monitor but live on the stack. They are declared
        // after it and so destroyed first; moving one above the monitor would break that order.
        RowConfigDialog serial_row(&mon, mon.configs[0], mon.configs);
        serial_row.show();
        ok &= save(&serial_row, dir, QStringLiteral("tool_monitor_row_serial"));
        RowConfigDialog tcp_row(&mon, tcp, mon.configs);
        tcp_row.batch_check->setChecked(true);
        tcp_row.batch_count_spin->setValue(4);
        tcp_row.show();
        ok &= save(&tcp_row, dir, QStringLiteral("tool_monitor_row_tcp_batch"));
    }
    return ok;
}

// Exits with 0 when every picture was saved, 1 when one failed or a module could not be opened as
// its panel, and 2 when no directory was given. A failed picture lets the run continue, but a
// panel that does not open ends it at once, so the modules after it have no new pictures. Each
// block owns its device and window, and both are gone before the next block starts.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The program's own font and palette, so each picture shows what a user
    // sees (captions are wider than in the platform's default font).
    app.setFont(QFont(base_font_family(), 10));
    apply_soft_light_palette(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    // Arguments arrive in the encoding of the user's locale, so a path with non-ASCII letters
    // needs this conversion.
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts a folder that already exists. Saving an image
    // does not create folders, so this has to come before the first picture.
    QDir().mkpath(dir);
    // Must be activated before the first window is built, since that is when preferences could be
    // read. It also has to live until main ends, because QTemporaryDir by default removes its
    // folder when it is destroyed.
    orlune::test::TestHome home;  // no preferences of whoever runs it
    if (!home.activate())
        return 1;
    orlune::test::RecordedBoxes boxes;
    bool ok = true;

    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_4ch_20ma))
            return 1;
        // The size is set before the scan, so the module's page is laid out at the size it is
        // photographed in.
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Ch4_20maPanel>();
        if (!panel)
            return 1;
        ok &= save(c.window.get(), dir, QStringLiteral("4ch_20ma_window"));
        panel->_open_alarm_config_dialog();
        ok &= save(panel->_alarm_config_dialog, dir, QStringLiteral("4ch_20ma_alarm"));
        panel->_alarm_config_dialog->close();
        panel->_open_config_dialog();
        ok &= save(panel->_calibration_dialog, dir, QStringLiteral("4ch_20ma_calibration"));
        panel->_calibration_dialog->close();
        panel->_open_ai_latched_alarm_status_dialog();
        ok &= save(panel->_ai_alarm_status_dialog, dir, QStringLiteral("4ch_20ma_latched"));
        panel->_ai_alarm_status_dialog->close();
        DataTypeDialog20ma dt(panel, false);
        dt.show();
        ok &= save(&dt, dir, QStringLiteral("4ch_20ma_data_type"));
        dt.close();
    }
    using Load = void (*)(LoopbackDevice &);
    // Both modules are fetched as the 20 mA panel class. The cast in scan_as also accepts a
    // subclass, so the V/I module goes through the same steps and only the loader and the file
    // prefix differ.
    for (const auto &[load, tag] : {std::pair<Load, QString>{load_8ch_20ma, QStringLiteral("8ch_20ma")},
                                    std::pair<Load, QString>{load_8ch_vi, QStringLiteral("8ch_vi")}}) {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Ch8_20maPanel>();
        if (!panel)
            return 1;
        QTest::qWait(400);  // a few polls, so the footer carries a poll time
        ok &= save(c.window.get(), dir, tag + QStringLiteral("_window"));
        panel->_open_alarm_config_dialog();
        ok &= save(panel->_alarm_config_dialog, dir, tag + QStringLiteral("_alarm"));
        panel->_alarm_config_dialog->close();
        panel->_open_config_dialog();
        ok &= save(panel->_calibration_dialog, dir, tag + QStringLiteral("_calibration"));
        panel->_calibration_dialog->close();
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_4ch_10v))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Ch10vPanel>();
        if (!panel)
            return 1;
        ok &= save(c.window.get(), dir, QStringLiteral("4ch_10v_window"));
        panel->_open_alarm_config_dialog();
        ok &= save(panel->_alarm_config_dialog, dir, QStringLiteral("4ch_10v_alarm"));
        panel->_alarm_config_dialog->close();
        DataTypeDialog10v dt(panel, false);
        dt.show();
        ok &= save(&dt, dir, QStringLiteral("4ch_10v_data_type"));
        dt.close();
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        ok &= save(dlg, dir, QStringLiteral("4ch_10v_settings"));
        if (dlg)
            dlg->reject();
        // Comes last in the block because it interrupts the link. The dialogs above need a module
        // that answers.
        ok &= save_link_lost_and_back(c, panel, dir, QStringLiteral("4ch_10v_window"));
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_2vi))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Ch2viPanel>();
        if (!panel)
            return 1;
        QTest::qWait(800);
        ok &= save(c.window.get(), dir, QStringLiteral("2vi_window"));
        panel->_open_config_dialog();
        // Selects the second entry of the dialog's apply list before the picture, so it is not
        // shown in its opening state. Nothing is applied, and the dialog is then closed.
        panel->_calibration_dialog->_apply_combo->setCurrentIndex(1);
        ok &= save(panel->_calibration_dialog, dir, QStringLiteral("2vi_calibration"));
        panel->_calibration_dialog->close();
        panel->_open_alarm_config_dialog();
        ok &= save(panel->_alarm_config_dialog, dir, QStringLiteral("2vi_alarm"));
        panel->_alarm_config_dialog->close();
        panel->_open_master_mode_dialog();
        ok &= save(panel->_master_mode_dialog, dir, QStringLiteral("2vi_master_mode"));
        panel->_master_mode_dialog->close();
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        ok &= save(dlg, dir, QStringLiteral("2vi_settings"));
        if (dlg)
            dlg->reject();
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_2di))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Di2Panel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the first detail tick
        ok &= save(c.window.get(), dir, QStringLiteral("2di_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("2di_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("2di"), false);
        ok &= save_link_lost_and_back(c, panel, dir, QStringLiteral("2di_window"));
        // The same module refusing its reads: offline.
        c.device.set_refusal([](int function, int address) {
            // Returning 0 lets a request through, and 2 is Modbus's illegal data address. Input
            // registers 1000 to 1014 stay readable so that the scan can still identify the module:
            // function 4 at 1005 is answered, while function 2 at 0 is refused.
            return function == 4 && address >= 1000 && address <= 1014 ? 0 : 2;
        });
        // The refusal above is new to a window that is already running, so the module is scanned
        // again to show how its page opens when only the identification can be read.
        ok &= orlune::test::scan_and_wait(*c.window);
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("2di_refusing"));
    }
    // The 2AO and 4AO panels share one shape: the same pictures of each.
    if (!shoot_analog_output<AO2Panel, AO2DataTypeDialog>(load_2ao, QStringLiteral("2ao"), dir, ok)
        || !shoot_analog_output<AO4Panel, AO4DataTypeDialog>(load_4ao, QStringLiteral("4ao"), dir, ok))
        return 1;
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_1ao_300ma))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<AO1_300maPanel>();
        if (!panel)
            return 1;
        QTest::qWait(1000);
        ok &= save(c.window.get(), dir, QStringLiteral("1ao_300ma_window"));
        panel->_open_ao_calibration_dialog();
        ok &= save(panel->_ao_calibration_dialog, dir, QStringLiteral("1ao_300ma_output_calibration"));
        if (panel->_ao_calibration_dialog)
            panel->_ao_calibration_dialog->close();
        panel->_open_ai_calibration_dialog();
        QTest::qWait(500);
        ok &= save(panel->_ai_calibration_dialog, dir, QStringLiteral("1ao_300ma_input_calibration"));
        if (panel->_ai_calibration_dialog)
            panel->_ai_calibration_dialog->close();
        panel->_open_ai_alarm_config_dialog();
        QTest::qWait(500);
        ok &= save(panel->_ai_alarm_dialog, dir, QStringLiteral("1ao_300ma_alarms"));
        if (panel->_ai_alarm_dialog)
            panel->_ai_alarm_dialog->close();
        panel->_open_ai_master_mode_dialog();
        ok &= save(panel->_ai_master_dialog, dir, QStringLiteral("1ao_300ma_input_master_mode"));
        if (panel->_ai_master_dialog)
            panel->_ai_master_dialog->close();
        {
            AO1DataTypeDialog data_type(panel, panel->float_mode());
            // Unlike the other dialogs in this block, this one is built here on the stack, in a
            // scope of its own, so it is destroyed well before the window that owns its parent
            // panel.
            data_type.show();
            ok &= save(&data_type, dir, QStringLiteral("1ao_300ma_data_type"));
        }
    }
    // The 300 mA panel's link states on its own: attached to a module that
    // has not answered yet, online, and after the module fell silent.
    {
        // No main window takes part here, so the block does by hand what the window otherwise
        // does: start the device, connect a client and attach it to the panel. The declaration
        // order matters, since the panel is destroyed first, then this block's hold on the client,
        // and the device last.
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        if (!device.start())
            return 1;
        load_1ao_300ma(device);
        ModbusClientPtr client = make_modbus_client(device.link(2.0));  // slower than the delay below
        if (!client->connect())
            return 1;
        AO1_300maPanel panel;
        panel.resize(1100, 780);
        panel.show();
        // Set after the connect, so the delay falls on the panel's first request. The picture is
        // grabbed about 500 ms after the attach, before the answer due at 1500 ms, and that answer
        // still comes within the client's 2000 ms timeout. The panel is thus caught waiting, not
        // failing.
        device.set_reply_delay_ms(1500);
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 250);
        ok &= save(&panel, dir, QStringLiteral("1ao_300ma_before_first_answer"));
        device.set_reply_delay_ms(0);
        // Long enough for the delayed first answer to arrive and for several polls at the 250 ms
        // interval to follow it.
        QTest::qWait(2500);
        ok &= save(&panel, dir, QStringLiteral("1ao_300ma_online"));
        device.set_silent(true);
        // A request now ends only when the 2 second reply timeout runs out, so the wait is three
        // times as long to give the panel room to report the loss.
        QTest::qWait(6000);
        ok &= save(&panel, dir, QStringLiteral("1ao_300ma_after_error"));
        // The panel lets go of the client before the link is closed, so its polling does not run
        // into a closed connection.
        panel.detach_client();
        client->close();
    }
    // The output modules: the window, and each one's high-speed dialog.
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_2do))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Do2Panel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the high-speed status
        ok &= save(c.window.get(), dir, QStringLiteral("2do_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("2do_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("2do"), true);
        panel->_open_hso_dialog();
        ok &= save(panel->hso_dialog(), dir, QStringLiteral("2do_y2_dialog"));
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_8do))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Do8Panel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the high-speed status
        ok &= save(c.window.get(), dir, QStringLiteral("8do_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("8do_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("8do"), true);
        panel->_open_hso_dialog_for(QStringLiteral("Y6"));
        ok &= save(panel->hso_dialog(QStringLiteral("Y6")), dir, QStringLiteral("8do_y6_dialog"));
        // The module refuses the frequency: the long refusal on the status
        // line, over the values the first read gave.
        c.device.set_refusal([](int fc, int address) { return fc == 3 && address == 512 ? 2 : 0; });
        // The dialog is still open from the picture before, so this read leaves its earlier values
        // in place and adds only the error. The refused address, 512, is the second slot of the
        // block at 510, which has two registers per output: 510 + 2 * 1.
        if (HsoConfigDialog *d = panel->hso_dialog(QStringLiteral("Y6")))
            d->_read_once();
        ok &= save(panel->hso_dialog(QStringLiteral("Y6")), dir, QStringLiteral("8do_y6_dialog_refused"));
        // Lets every request through again before the window is torn down.
        c.device.set_refusal([](int, int) { return 0; });
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_4di4do))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Dido4Panel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the first detail tick
        ok &= save(c.window.get(), dir, QStringLiteral("4di4do_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("4di4do_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("4di4do"), true);
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_24di24do))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Di24d24Panel>();
        if (!panel)
            return 1;
        QTest::qWait(800);
        ok &= save(c.window.get(), dir, QStringLiteral("24di24do_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("24di24do_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("24di24do"), true);
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_24do))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Do24Panel>();
        if (!panel)
            return 1;
        QTest::qWait(800);
        ok &= save(c.window.get(), dir, QStringLiteral("24do_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("24do_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("24do"), true);
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_14ro))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Ro14Panel>();
        if (!panel)
            return 1;
        QTest::qWait(800);
        ok &= save(c.window.get(), dir, QStringLiteral("14ro_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("14ro_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("14ro"), false);
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_12di12do))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Dido12Panel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the first detail tick
        ok &= save(c.window.get(), dir, QStringLiteral("12di12do_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("12di12do_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("12di12do"), true);
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_4di4do_pnp))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Dido4PnpPanel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the first detail tick
        ok &= save(c.window.get(), dir, QStringLiteral("4di4do_pnp_window"));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("4di4do_pnp_window"));
        ok &= save_digital_dialogs(panel, dir, QStringLiteral("4di4do_pnp"), true);
        panel->_open_y2_hso_dialog();
        QTest::qWait(300);
        ok &= save(panel->hso_dialog(QStringLiteral("Y2")), dir, QStringLiteral("4di4do_pnp_y2_dialog"));
        if (QWidget *y2 = panel->hso_dialog(QStringLiteral("Y2")))
            y2->close();
        ok &= save_link_lost_and_back(c, panel, dir, QStringLiteral("4di4do_pnp_window"));
    }
    // The three modules share one panel class and differ in their loader and file prefix. With
    // "8di" the window pictures become 8di_window.png and 8di_window_min.png.
    for (auto [load, name] : {std::pair{&load_8di, "8di"}, std::pair{&load_24di, "24di"}, std::pair{&load_48di, "48di"}}) {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<DigitalInputModulePanel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the first detail tick
        ok &= save(c.window.get(), dir, QStringLiteral("%1_window").arg(QLatin1String(name)));
        ok &= save_narrow(c.window.get(), dir, QStringLiteral("%1_window").arg(QLatin1String(name)));
        ok &= save_digital_dialogs(panel, dir, QLatin1String(name), false);
    }
    for (const int uid : {qor_4ai_20ma::MODULE_UID, qor_4ai_10v::MODULE_UID}) {
        // The Qor four-channel modules: panel, alarm (at its size and taller),
        // master-mode and settings dialogs.
        orlune::test::ConnectedWindow c(UNIT);
        // Captures the module id, which a plain function pointer could not do.
        // ConnectedWindow::open takes a std::function, so a capturing lambda works here as well as
        // the loaders above.
        const auto load_qor = [uid](LoopbackDevice &d) {
            d.write_identification(QStringLiteral("Qor 4AI module"), uid, 1, 0, 0);
            d.set_input(0, {4000, 12500, 20000, 7300});
            d.set_discrete(620, {false, true, false, false});
            d.set_discrete(600, {false, false, true, false});
            // Encodes 1.0 once and repeats its two words for the four channels, filling registers
            // 620 to 627. The result is the same as float_words would give for four values of 1.0.
            const auto one = encode_float_words(1.0);
            d.set_holding(620, {(*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1]});
            d.set_holding(790, {1, 0, 100, 2});
            d.set_holding(100, {UNIT, 9, 0, 1, 250});
        };
        if (!c.open(load_qor))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<QorAiPanel>();
        if (!panel)
            return 1;
        const QString tag = uid == qor_4ai_20ma::MODULE_UID ? QStringLiteral("qor_4ai_20ma") : QStringLiteral("qor_4ai_10v");
        ok &= save(c.window.get(), dir, tag + QStringLiteral("_window"));
        panel->_open_alarm_config_dialog();
        // The pointer is checked here because the dialog is resized as well as saved. If it did
        // not open, both alarm pictures are skipped without failing the run.
        if (QDialog *alarm = panel->_alarm_config_dialog) {
            ok &= save(alarm, dir, tag + QStringLiteral("_alarm"));
            // Adds 200 pixels of height at the same width, to show where the dialog puts spare
            // room.
            alarm->resize(alarm->width(), alarm->height() + 200);
            ok &= save(alarm, dir, tag + QStringLiteral("_alarm_taller"));
            alarm->close();
        }
        panel->_open_master_mode_dialog();
        ok &= save(panel->_master_mode_dialog, dir, tag + QStringLiteral("_master"));
        panel->_master_mode_dialog->close();
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        ok &= save(dlg, dir, tag + QStringLiteral("_settings"));
        if (dlg)
            dlg->reject();
    }
    {
        // Energy-meter gateway, hardware 3, generic meter: the demand scalers
        // come from their own 4-register block (units W and VA).
        orlune::test::ConnectedWindow c(UNIT);
        auto load = [](LoopbackDevice &d) {
            d.write_identification(QStringLiteral("Energy meter gateway"), 12, 3, 1, 0);
            d.set_holding(100, {UNIT, 7, 0});
            // Text is packed two characters to a register with the first one in the low byte:
            // 0x4E53 is "S" then "N", and 0x302D is "-" then "0". The zero byte in 0x0031 ends the
            // string after "1".
            d.set_input(0, {0x4E53, 0x302D, 0x3230, 0x0031, 0, 0, 0, 0, 0x3356, 0});  // "SN-0021", "V3"
            // Values are 32 bits with the low word first: 0xE240 and 0x0001 make 0x1E240, or
            // 123456. In this block each value has a slot of four registers, so the second starts
            // at 24.
            d.set_input(20, {0xE240, 0x0001, 0, 0, 0x5F90, 0x0001, 0, 0});  // 12.3456 kWh, 9.0000 kVAh at -4
            // Scalers lie 100 registers above their values, as a power of ten and a unit code. The
            // exponent is signed, so -4 is stored as 65532, and 123456 at 20 with -4 at 120 gives
            // 12.3456.
            d.set_input(120, {quint16(-4), 30, 0, 0, quint16(-4), 31, 0, 0});
            d.set_input(40, {4521, 0, 4870, 0, 2026, 11, 28, 2026, 12, 3});
            // The two demand values take registers 40 to 43, so their exponent and unit pairs take
            // just 140 to 143. A read from 140 that asks for more than four registers is refused
            // by the rule below, while one for exactly four is answered.
            d.set_input(140, {quint16(-3), 27, quint16(-3), 28});
            d.set_input(60, {4998, 0, 982, 0, 12450, 0, 23012, 0, 28500, 0, 29020, 0, 312, 0});
            // One exponent and unit pair for each two-register value at 60, in the same order. The
            // first four values come out as 4998 * 0.01 = 49.98, 982 * 0.001 = 0.982, 12450 *
            // 0.001 = 12.45 and 23012 * 0.01 = 230.12.
            d.set_input(160, {quint16(-2), 44, quint16(-3), 255, quint16(-3), 33, quint16(-2), 35, quint16(-4), 27,
                              quint16(-4), 28, quint16(-4), 33});
            // Maps only the four demand scaler registers.
            d.set_counted_refusal([](int fc, int addr, int count) { return fc == 4 && addr == 140 && count > 4 ? 2 : 0; });
        };
        if (!c.open(load))
            return 1;
        c.window->resize(1300, 800);  // the window's own first size
        c.window->show();
        auto *panel = c.scan_as<DlmsPanel>();
        if (!panel)
            return 1;
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("dlms_window"));
        // The page is taller than the window at this size, so it is scrolled to the bottom to
        // bring the demand rows into view.
        panel->_scroll->verticalScrollBar()->setValue(panel->_scroll->verticalScrollBar()->maximum());
        QTest::qWait(200);
        ok &= save(c.window.get(), dir, QStringLiteral("dlms_window_demand"));
        panel->tab_widget->setCurrentIndex(1);
        ok &= save(c.window.get(), dir, QStringLiteral("dlms_window_billing"));
        // Goes back to the first tab and the top of the page before the model is changed, so the
        // next picture shows the new layout from its beginning.
        panel->tab_widget->setCurrentIndex(0);
        panel->_scroll->verticalScrollBar()->setValue(0);
        panel->model_combo->setCurrentIndex(0);
        // Changing the model changes what the page displays, and the wait gives the polls time to
        // fill it before the picture.
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("dlms_kt410m"));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        ok &= save(dlg, dir, QStringLiteral("dlms_settings"));
        if (dlg)
            dlg->reject();
    }
    {
        // Energy-meter gateway, hardware 2, standard meter.
        orlune::test::ConnectedWindow c(UNIT);
        auto load = [](LoopbackDevice &d) {
            // The module id is the same 12 as in the block above, and only the hardware number
            // differs. The scan must still arrive at another panel class, so the id alone does not
            // settle which panel opens.
            d.write_identification(QStringLiteral("Energy meter gateway"), 12, 2, 1, 0);
            d.set_holding(100, {UNIT, 7, 0});
            d.set_input(0, {0x4E53, 0x302D, 0x3230, 0x0031, 0, 0, 0, 0, 0x3356});  // "SN-0021", "V3"
            // There are no scaler registers in this image, and the two energy values stand next to
            // each other at 20 and 22 instead of four registers apart.
            d.set_input(20, {0xE240, 0x0001, 0x5F90, 0x0001});  // 12.3456 kWh, 9.0000 kVAh
            // The demand figures are ten times those of the hardware 3 image, because no exponent
            // goes with them: 45210 at four decimals and 4521 at three are both 4.521.
            d.set_input(40, {45210, 0, 48700, 0, 2026, 11, 28, 2026, 12, 3});
            d.set_input(60, {4998, 0, 982, 0, 12450, 0, 23012, 0, 28500, 0, 29020, 0});
        };
        if (!c.open(load))
            return 1;
        c.window->resize(1300, 800);  // the window's own first size
        c.window->show();
        auto *panel = c.scan_as<DlmsPanelH2>();
        if (!panel)
            return 1;
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("dlms_h2_window"));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        ok &= save(dlg, dir, QStringLiteral("dlms_h2_settings"));
        if (dlg)
            dlg->reject();
        // The KT410M layout by hand: more rows than the page shows.
        panel->model_combo->setCurrentIndex(0);
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("dlms_h2_kt410m"));
    }
    {
        // Qor Vek1 sensor module, sensor type 2, fault on the third input.
        orlune::test::ConnectedWindow c(UNIT);
        auto load = [](LoopbackDevice &d) {
            d.write_identification(QStringLiteral("Qor Vek1 sensor"), qor_vek1::MODULE_UID, 1, 1, 0);
            d.set_holding(100, {UNIT, 9, 0});
            d.set_holding(0, {2});
            // The whole-number registers hold the float values below rounded, 21.75 as 22 and 45.5
            // as 46, so the picture taken after the change to float shows visibly different
            // readings.
            d.set_input(0, {22, 46, 1013, 0});
            d.set_input(10, float_words({21.75, 45.5, 1013.25, 0.0}));
            d.set_discrete(0, {false, false, true, false});
        };
        if (!c.open(load))
            return 1;
        c.window->resize(1300, 800);  // the window's own first size
        c.window->show();
        auto *panel = c.scan_as<QorVek1Panel>();
        if (!panel)
            return 1;
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("qor_vek1_window"));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        ok &= save(dlg, dir, QStringLiteral("qor_vek1_settings"));
        if (dlg)
            dlg->reject();
        // The dialog is opened through its button, as a user would do it, and rejected after the
        // picture, so the module keeps sensor type 2 for the pictures that follow.
        panel->btn_sensor_cfg->click();
        ok &= save(panel->sensor_dialog(), dir, QStringLiteral("qor_vek1_sensor_type"));
        if (panel->sensor_dialog())
            panel->sensor_dialog()->reject();
        panel->btn_data_type->click();
        ok &= save(panel->data_type_dialog(), dir, QStringLiteral("qor_vek1_data_type"));
        if (panel->data_type_dialog()) {
            // Here the float form is chosen and applied through the dialog itself, unlike the
            // analog outputs, where the panel's flag is set by hand. The dialog is looked up anew
            // through the panel and skipped if it is not there.
            panel->data_type_dialog()->rb_float->setChecked(true);
            panel->data_type_dialog()->on_apply();
        }
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("qor_vek1_float"));
        // Changes the sensor type in the device without telling the panel. The wait lets the
        // panel's own reads find the new type, so the picture also shows that it follows a change
        // made elsewhere.
        c.device.set_holding(0, {3});
        QTest::qWait(1500);
        ok &= save(c.window.get(), dir, QStringLiteral("qor_vek1_type3"));
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open([](LoopbackDevice &d) {
                orlune::test::load_loadcell(d, UNIT);
                // Overwrites part of the standard load-cell image. The third word lands in
                // register 46, the low word of the production count, which therefore starts at 41.
                d.set_input(44, {2150, 0, 41, 0, 0, 0, 37, 120});
            }))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Ch1ldPanel>();
        if (!panel)
            return 1;
        QTest::qWait(800);
        ok &= save(c.window.get(), dir, QStringLiteral("1ld_window_scale"));
        // Force mode: a new production count makes a peak entry.
        c.device.set_holding(730, {1});
        // The mode register was written directly in the device, so the panel is asked to read
        // again. It has to be in force mode, with the count of 41 seen, before the count moves to
        // 42 below; otherwise there is no step for it to notice.
        panel->refresh();
        QTest::qWait(600);
        c.device.set_input(46, {42, 0});
        QTest::qWait(800);
        ok &= save(c.window.get(), dir, QStringLiteral("1ld_window_force"));
        panel->_open_peak_graph_dialog();
        // Turns the captured sign on directly, so this picture does not depend on the device
        // reporting a capture at that moment.
        panel->_peak_graph_dialog->update_peak_captured(true);
        ok &= save(panel->_peak_graph_dialog, dir, QStringLiteral("1ld_peak_graph"));
        panel->_peak_graph_dialog->close();
        panel->_open_loadcell_mode_dialog();
        ok &= save(panel->_loadcell_mode_dialog, dir, QStringLiteral("1ld_mode_force"));
        // Only the dialog's choice changes, to show the fields of the other mode. It is closed
        // without applying, so the module stays in force mode.
        panel->_loadcell_mode_dialog->mode_combo->setCurrentIndex(0);
        ok &= save(panel->_loadcell_mode_dialog, dir, QStringLiteral("1ld_mode_scale"));
        panel->_loadcell_mode_dialog->close();
        panel->_open_config_dialog();
        ok &= save(panel->_ld_calibration_dialog, dir, QStringLiteral("1ld_calibration"));
        panel->_ld_calibration_dialog->close();
        panel->_open_alarm_config_dialog();
        ok &= save(panel->_ld_alarm_config_dialog, dir, QStringLiteral("1ld_alarm"));
        panel->_ld_alarm_config_dialog->close();
        panel->_open_alarm_status_dialog();
        ok &= save(panel->_ld_alarm_status_dialog, dir, QStringLiteral("1ld_alarm_status"));
        panel->_ld_alarm_status_dialog->close();
        DataTypeDialog1ld dt(panel, panel->data_type);
        dt.show();
        ok &= save(&dt, dir, QStringLiteral("1ld_data_type"));
        dt.close();
    }
    {
        orlune::test::ConnectedWindow c(UNIT);
        if (!c.open(load_uio444))
            return 1;
        c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
        c.window->show();
        auto *panel = c.scan_as<Uio444_20maPanel>();
        if (!panel)
            return 1;
        QTest::qWait(2500);  // the first detail tick
        ok &= save(c.window.get(), dir, QStringLiteral("uio444_window"));
        // The page does not fit the window's height, so its lower part gets a picture of its own.
        // The scroll bar goes back to the top before the link is cut, so those pictures can be
        // compared with the first one.
        panel->scroll->verticalScrollBar()->setValue(panel->scroll->verticalScrollBar()->maximum());
        QTest::qWait(200);
        ok &= save(c.window.get(), dir, QStringLiteral("uio444_window_lower"));
        panel->_open_alarm_config_dialog();
        QTest::qWait(500);
        ok &= save(panel->_alarm_config_dialog, dir, QStringLiteral("uio444_alarm_dialog"));
        panel->_alarm_config_dialog->close();
        // The two latched-state dialogs: one implementation, each module's texts.
        panel->_open_ai_latched_alarm_status_dialog();
        QTest::qWait(500);
        ok &= save(panel->_ai_alarm_status_dialog, dir, QStringLiteral("uio444_latched_alarms"));
        panel->_ai_alarm_status_dialog->close();
        panel->_open_latch_input_dialog();
        QTest::qWait(500);
        ok &= save(panel->_latch_dialog.data(), dir, QStringLiteral("uio444_latched_inputs"));
        panel->_latch_dialog->close();
        panel->scroll->verticalScrollBar()->setValue(0);
        ok &= save_link_lost_and_back(c, panel, dir, QStringLiteral("uio444_window"));
        // The shared data type dialog as this module uses it.
        std::unique_ptr<DataTypeDialog> dt(panel->make_data_type_dialog(panel, false));
        // The caller owns this dialog even though the panel is its parent. The unique_ptr is
        // declared after the window and so deletes the dialog first, which removes it from the
        // panel's children and avoids a second deletion.
        dt->show();
        ok &= save(dt.get(), dir, QStringLiteral("uio444_data_type"));
        dt->close();
    }
    {
        // The test station on its own: holding registers as float32, then a
        // range that runs past the last address.
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        if (!dev.start())
            return 1;
        // "Float32, high word first": the upper half of each image at the
        // lower address (the modules' float_words lay the low word first).
        QVector<quint16> high_first = float_words({21.5, -3.25, 1000.0});
        // Swaps the two words of each value in place. 21.5 is 0x41AC0000, so its pair goes from
        // 0x0000, 0x41AC to 0x41AC, 0x0000. The bound on i + 1 keeps the swap inside the list.
        for (int i = 0; i + 1 < high_first.size(); i += 2)
            std::swap(high_first[i], high_first[i + 1]);
        dev.set_holding(0, high_first);
        auto client = make_modbus_client(dev.link());
        if (!client->connect())
            return 1;
        TestStationPanel panel;
        panel.resize(1000, 700);
        panel.show();
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 500);
        panel.data_type_combo->setCurrentIndex(panel.data_type_combo->findData(orlune::test_station::key_float32()));
        panel.func_combo->setCurrentIndex(panel.func_combo->findData(3));
        panel.addr_spin->setValue(1);
        // Six registers make three float32 values, exactly those stored above. The data type and
        // the function are already chosen at this point, since the read that follows uses the
        // settings as they stand.
        panel.len_spin->setValue(6);
        panel._read_once();
        // Longer than the 500 ms poll interval given to the panel, so at least one poll can follow
        // the single read before the picture.
        QTest::qWait(800);
        ok &= save(&panel, dir, QStringLiteral("test_station_float32"));
        // Ten registers from 65530 would end at 65539, beyond what a 16-bit Modbus address can
        // reach, so the picture shows how the station reports such a request.
        panel.addr_spin->setValue(65530);
        panel.len_spin->setValue(10);
        panel._read_once();
        QTest::qWait(300);
        ok &= save(&panel, dir, QStringLiteral("test_station_range_past_end"));
        // Detached while the client and the device are both still alive, so the panel stops
        // polling before either of them goes away.
        panel.detach_client();
    }
    // The call stands on the right of &=, so the tools are shot even when an earlier picture has
    // failed.
    ok &= shoot_tools(dir);
    return ok ? 0 : 1;
}
