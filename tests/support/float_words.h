#pragma once
// Register words of single-precision floats as the modules store them: each
// value as its nearest float, low word at the lower address. For filling a
// loopback device's image and comparing what a panel wrote into it.

#include "core/word_convert.h"

#include <QVector>

#include <initializer_list>

namespace orlune::test {

inline QVector<quint16> float_words(std::initializer_list<double> values)
{
    QVector<quint16> out;
    for (double v : values) {
        const auto w = encode_float_words(v);
        out << (*w)[0] << (*w)[1];
    }
    return out;
}

} // namespace orlune::test
