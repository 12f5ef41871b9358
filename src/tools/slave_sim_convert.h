#pragma once
// Register words of the simulator's holding and input registers as typed
// values: the eleven display types, their texts, their packing into words,
// and the readers of what a user types for a value.
//
// Word order: a 32- or 64-bit value is cut into 16-bit words W1, W2, ... with
// W1 the least significant word. The "high word first" types put the most
// significant word at the group's lowest address. `convert_value` takes a
// group's registers in descending-address order (highest address first);
// `pack_value` returns them in ascending-address order, ready to be written
// from the group's first register on.

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <variant>

namespace orlune::slave_sim {

enum class SimDataType {
    UInt16FormatA,   // hexadecimal
    UInt16FormatB,   // binary
    UInt16,
    Int16,
    Int16Alt,
    Int32,
    Int32WordSwap,
    Float32,
    Float32WordSwap,
    Float64WordSwap,
    Float64,
};

constexpr int SIM_DATA_TYPE_COUNT = 11;

// All eleven, in the order the data-type choice offers them.
const QVector<SimDataType> &all_data_types();
// The identifier stored in preferences and carried as item data.
QString data_type_key(SimDataType type);
QString data_type_label(SimDataType type);
std::optional<SimDataType> data_type_from_key(const QString &key);
// The identifier every table's view starts with (Int16).
QString default_data_type_key();

// Registers one value of this identifier spans: 1, 2 or 4 (1 for unknown ones).
int registers_for_key(const QString &key);
bool is_float_key(const QString &key);
bool is_long_key(const QString &key);

// The no-value text: no registers, too few, or no client known.
QString no_value_text();

// A typed value on its way from the value editor to the words.
using SimValue = std::variant<bool, qint64, double>;

class DataTypeConverter {
public:
    // Display text of one value; `regs` highest address first. Never fails:
    // too few registers give no_value_text(), a word of a multi-register type
    // outside 0..65535 an error text. An unknown identifier shows the first
    // register as unsigned decimal.
    static QString convert_value(const QVector<qint64> &regs, const QString &data_type);
    static QString convert_value(const QVector<quint16> &regs, const QString &data_type);

    // The words of `value`, lowest address first (2 for the 32-bit types, 4
    // for the 64-bit ones, else 1 holding the low 16 bits of the integer).
    // Empty, with `error` set, when the type cannot hold the value: a 32-bit
    // integer outside its range, a finite number beyond single precision, an
    // infinity or not-a-number for an integer type.
    static std::optional<QVector<quint16>> pack_value(const SimValue &value, const QString &data_type,
                                                      QString *error = nullptr);
};

// What a user may type into the value dialog: the typed-number grammar
// (tools/typed_number_text.h) with white space around it allowed.
std::optional<qint64> parse_user_int(const QString &text);
std::optional<double> parse_user_float(const QString &text);

} // namespace orlune::slave_sim
