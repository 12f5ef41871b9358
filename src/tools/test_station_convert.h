#pragma once
// The test station's value texts: how register words read from any device
// are shown in one of eleven display types, and how a typed value becomes
// the register words that read back as the same value.
//
// Word layout, shared by reading and writing so a written value reads back
// unchanged:
//   - the "_swapped" types keep the low-order word at the lower address
//     (32-bit: low word, high word; 64-bit: lowest word first);
//   - int32, float32 and float64 keep the high-order word at the lower
//     address (plain big-endian register order).
// The 32-bit integer types are signed (two's complement).

#include "tools/typed_number_text.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>
#include <QVector>

#include <cstdint>
#include <optional>

namespace orlune {

namespace test_station {

// The tool's words for a bit state and for a cell without a value.
QString on_text();
QString off_text();
// A second word a coil cell may hold for "on".
QString alt_on_text();
QString no_value_text();

// Display type keys, in the order the data-type list offers them.
QString key_word_format_1();   // hex
QString key_word_format_2();   // binary
QString key_unsigned_decimal();
QString key_signed_decimal();  // the default
QString key_int16();
QString key_int32_swapped();
QString key_int32();
QString key_float32_swapped();
QString key_float32();
QString key_float64_swapped();
QString key_float64();

struct DisplayType {
    QString key;
    QString label;
    int registers = 1;
};
// All eleven, in list order.
const QVector<DisplayType> &display_types();

// Registers one value of the type spans: 2 for the 32-bit types, 4 for the
// 64-bit types, 1 for every other key (unknown keys included).
int registers_per_value(const QString &data_type);

// The typed-number grammar shared with the simulator.
using ::orlune::parse_integer_text;
using ::orlune::parse_number_text;

// The value a typed whole number writes to one register: clamped into
// -32768..65535 (the caller asks to write this value, so the person sees
// any clamping before anything goes out). Nullopt when the text is no whole
// number. The register receives the value's low 16 bits, a negative value
// thus its two's complement.
std::optional<int> single_register_value(const QString &text);

// The register words, in image order for the "_swapped" types and in reverse
// image order for int32/float32/float64 (so that sending them reversed from
// the value's first address gives the layout described above). On failure
// `error` says why: the text does not parse, the value does not fit the
// type, or the type spans one register only.
std::optional<QVector<quint16>> encode_multi_registers(const QString &text, const QString &data_type,
                                                       QString *error = nullptr);

} // namespace test_station

class DataTypeConverter {
public:
    // The cell text of one value: `regs` are the value's register words as the
    // table hands them over (a 32-bit value's two words higher address first,
    // a 64-bit value's four in address order). Never fails: an empty list or
    // too few words give the no-value text, a word that is not a number or a
    // word outside 0..65535 where a 32- or 64-bit image is built gives the
    // error text.
    static QString convert_value(const QVariantList &regs, const QString &data_type);
    static QString convert_value(const QVector<quint16> &regs, const QString &data_type);
};

} // namespace orlune
