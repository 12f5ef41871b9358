#pragma once
// The baud rates a module and the serial link can use, in the order of the
// module's baud register (holding register 101 holds a position in this
// list) and of every baud choice the program offers.

#include "core/scramble.h"

#include <QList>
#include <QStringList>

namespace orlune {

inline const QList<int> &baud_rates()
{
    static const QList<int> rates{300, 600, 1200, 1800, 2400, 4800, 7200,
                                  9600, 14400, 19200, 38400, 57600, 62500, 115200};
    return rates;
}

// Frame codes (data bits, parity letter, stop bits) in display order. The one
// list of frame codes: the connection dialog offers it, and a module's frame
// register (holding register 102) is a position in it.
inline const QStringList &frame_codes()
{
    static const QStringList codes{SL("8N1"), SL("8E1"), SL("8O1"), SL("8N2"), SL("8E2"), SL("8O2")};
    return codes;
}

} // namespace orlune
