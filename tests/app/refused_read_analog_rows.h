#pragma once
// The blocks the 4- and 8-channel analog inputs read at attach, as rows of
// the refused-read table (the tables split the modules between them to keep
// each run short). The offsets and the counters share their addresses with
// status inputs the poll reads (DI 600, DI 620), so those rows refuse the
// holding or input registers alone.

#include "refused_read_rig.h"

#include <initializer_list>
#include <utility>

namespace orlune::test::refused {

// Columns: uid, refused, values, named.
inline void add_analog_input_rows(std::initializer_list<std::pair<const char *, int>> modules)
{
    constexpr int FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;
    QTest::addColumn<int>("uid");
    QTest::addColumn<Request>("refused");
    QTest::addColumn<Request>("values");
    QTest::addColumn<QString>("named");
    const Request ir0{FC_INPUT, 0};
    const struct {
        const char *name;
        Request refused;
        const char *named;
    } blocks[] = {
        {"offsets", {FC_HOLDING, 600}, "channel offsets"},
        {"gains", {FC_HOLDING, 620}, "channel gains"},
        {"alarm mode", {0, 660}, "alarm configuration"},
        {"alarm minimum", {0, 680}, "alarm configuration"},
        {"alarm maximum", {0, 700}, "alarm configuration"},
        {"latched alarms", {FC_DISCRETE, 640}, "latched alarms"},
        {"alarm counters", {FC_INPUT, 600}, "alarm counters"},
    };
    for (const auto &[module, uid] : modules)
        for (const auto &b : blocks)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(module), QLatin1String(b.name))))
                << uid << b.refused << ir0 << QString::fromLatin1(b.named);
}

} // namespace orlune::test::refused
