#pragma once
// The baud rates a module and the serial link can use, in the order of the
// module's baud register (holding register 101 holds a position in this
// list) and of every baud choice the program offers.

#include <QList>

namespace orlune {

inline const QList<int> &baud_rates()
{
    static const QList<int> rates{300, 600, 1200, 1800, 2400, 4800, 7200,
                                  9600, 14400, 19200, 38400, 57600, 62500, 115200};
    return rates;
}

} // namespace orlune
