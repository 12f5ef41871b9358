#pragma once
// The outcome of one high-speed access (a settings Read or Write, an enable
// write), which comes back on the window thread after the panel's worker
// has sent it: started with a receiver of the test's own, then waited for
// within a bound, the window's events going on meanwhile.

#include "panels/common/high_speed_output_dialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace orlune::test {

inline std::optional<HsoAccess> await_hso(const std::function<void(QObject *, HsoDialogHost::Done)> &start,
                                          int timeout_ms = 15000)
{
    auto got = std::make_shared<std::optional<HsoAccess>>();
    QObject receiver;
    start(&receiver, [got](const HsoAccess &access) { *got = access; });
    const QDeadlineTimer deadline(timeout_ms);
    while (!*got && !deadline.hasExpired())
        QTest::qWait(5);
    return *got;
}

// The error text of an access that came back, or a text no test expects
// where none came within the bound.
inline QString hso_error(const std::optional<HsoAccess> &access)
{
    return access ? access->result.error : QStringLiteral("<no outcome came>");
}

} // namespace orlune::test
