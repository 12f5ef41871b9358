#pragma once
// Waits, within a bound, for the outcome of a dialog's access that goes to
// its panel's worker and tells its outcome to a callback on the window
// thread. The callback's receiver lives only as long as the wait: an
// outcome later than the bound is dropped, and the wait's result says
// that none came.

#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/master_mode_dialog.h"

#include <QObject>
#include <QtTest>

#include <optional>

namespace orlune::test {

constexpr int ACCESS_WAIT_MS = 15000;

template <class Outcome, class Post>
Outcome await_access(Post post, int timeout_ms = ACCESS_WAIT_MS)
{
    std::optional<Outcome> got;
    {
        QObject receiver;
        post(&receiver, [&got](const Outcome &o) { got = o; });
        QTest::qWaitFor([&got] { return got.has_value(); }, timeout_ms);
    }
    if (!got) {
        Outcome none{};
        none.error = QStringLiteral("(no outcome within %1 ms)").arg(timeout_ms);
        return none;
    }
    return *got;
}

template <class Panel>
master_mode::ReadOutcome read_master_mode_now(Panel &panel)
{
    return await_access<master_mode::ReadOutcome>(
        [&panel](QObject *r, auto done) { panel.read_master_mode_config(r, done); });
}

template <class Panel, class Config>
master_mode::WriteOutcome write_master_mode_now(Panel &panel, const Config &cfg)
{
    return await_access<master_mode::WriteOutcome>(
        [&panel, &cfg](QObject *r, auto done) { panel.write_master_mode_config(cfg, r, done); });
}

inline AnalogOutputPanel::CalibrationRead read_calibration_now(AnalogOutputPanel &panel, bool offsets = true,
                                                              bool gains = true)
{
    return await_access<AnalogOutputPanel::CalibrationRead>(
        [&](QObject *r, auto done) { panel.read_calibration(r, done, offsets, gains); });
}

// `post(receiver, done)` calls one of the panel's calibration writes.
template <class Post>
AnalogOutputPanel::ConfigWritten write_config_now(Post post)
{
    return await_access<AnalogOutputPanel::ConfigWritten>(post);
}

} // namespace orlune::test
