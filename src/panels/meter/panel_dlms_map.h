#pragma once
// Register map and value helpers of the energy-meter gateway (module uid 12):
// a Modbus gateway in front of an electricity meter that offers the meter's
// identification, energy, demand, instantaneous and billing values as input
// registers, each value with a decimal scaler and a DLMS/COSEM unit code.
//
// Input registers are named by their 3xxxx reference: protocol address =
// reference - 30001. A 32-bit value spans two registers, low word first. A
// text register holds two characters, the first in its low byte. The scaler
// block of each value block starts 100 references above it and mirrors it:
// the value whose first word is at offset k has its scaler at offset k and
// its unit code at offset k + 1.

#include "core/register_refs.h"
#include "modbus/modbus_client.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

namespace orlune {
namespace dlms {

constexpr int MODULE_UID = 12;

// ---- reference numbers of the blocks (both meter models share the starts)
constexpr int REF_BASE = INPUT_REG_REF_BASE;
constexpr int REF_IDENT = 30001;           // serial number 30001-30008, version text 30009
constexpr int REF_VERSION = 30009;         // one register: the last digit picks the meter model
constexpr int REF_ENERGY = 30021;
constexpr int REF_DEMAND = 30041;
constexpr int REF_INSTANT = 30061;
constexpr int SCALER_BLOCK_OFFSET = 100;   // scaler/unit block = value block + 100

// ---- billing block
constexpr int BILLING_READY_COIL = 0;      // coil: billing data ready
constexpr int REF_BILLING_COUNT = 30200;   // record count N
constexpr int REF_BILLING_VALUES = 30201;  // N 32-bit values, 30201-30200+2N
constexpr int REF_BILLING_SCALERS = 30501; // N scaler/unit pairs, 30501-30500+2N
// The value area ends where the scaler area begins: at most 150 records.
constexpr int BILLING_MAX_RECORDS = (REF_BILLING_SCALERS - REF_BILLING_VALUES) / 2;
constexpr int BILLING_CHUNK = 60;          // registers per request of a billing sweep
constexpr int UNIT_SECOND = 7;             // DLMS unit code of a time stamp

// The gateway's text registers carry their first character in the low byte.
constexpr bool ASCII_BYTE_SWAP = true;
// 32-bit values: the register at the lower address is the low word.
constexpr bool INT32_LOW_WORD_FIRST = true;

inline int modbus_offset(int addr_3xxxx) { return addr_3xxxx - REF_BASE; }

// Hears the result of each request a read sends, with the first reference
// and the count that request asked for, as soon as it is in.
using RequestWitness = std::function<void(const ModbusResult &result, int ref, int count)>;

// One block read through the borrowed client: the words that came, which
// are fewer than `count` when the device answered short (the caller checks
// the length against what it uses). No registers (nullopt) when the device
// refused the request or gave no usable answer. A link failure (the link
// itself is gone) is told apart: *link_error gets its text and callers
// treat it as a failure of the whole operation.
std::optional<QVector<quint16>> read_input_block(ModbusClient &client, int start_addr_3xxxx, int count,
                                                 int device_id, QString *link_error = nullptr,
                                                 const RequestWitness &witness = {});
// The same in requests of at most max_chunk registers, in address order;
// nullopt as soon as one chunk fails (the rest is not requested, so the
// witness hears only the requests sent). count <= 0 gives an empty list
// without a request.
std::optional<QVector<quint16>> read_input_block_chunked(ModbusClient &client, int start_addr_3xxxx, int count,
                                                         int device_id, int max_chunk = BILLING_CHUNK,
                                                         QString *link_error = nullptr,
                                                         const RequestWitness &witness = {});

// Two characters per register (see ASCII_BYTE_SWAP); bytes above 0x7F become
// U+FFFD. NULs and then white space (with the separators 0x1C-0x1F) are
// stripped from both ends. With stop_at_nul the text then ends at its first
// remaining NUL (a C string in a fixed field: what follows is padding), and
// white space is stripped from its end again, so no NUL is ever part of the
// result; texts without an inner NUL decode as without it.
QString decode_ascii_registers(const QVector<quint16> &registers, bool stop_at_nul = false);
// The gateway's version text (one register at 30009), decoded as above;
// nullopt when the read fails or the link is gone. `witness` hears the
// read's result.
std::optional<QString> read_version_text(ModbusClient &client, int device_id, bool stop_at_nul = false,
                                         const RequestWitness &witness = {});
// The seconds since 1970-01-01 00:00:00 UTC of a meter time stamp (a value
// of unit code UNIT_SECOND) with its decimal scaler: a negative value is the
// unsigned count of its low 32 bits, a scaler multiplies by ten to its
// power, cut toward zero. nullopt where the scaled count would not fit (a
// scaler above 9). The worker and the panel each show the result in their
// own time zone.
std::optional<qint64> time_stamp_seconds(qint64 raw, qint64 scale);
// A meter date as read (year, month, day words): "yyyy-MM-dd" for a valid
// date of years 1-9999, else the raw numbers marked as invalid.
QString date_text(int year, int month, int day);
int u16_to_s16(qint64 x);
qint32 to_signed_int32(quint16 word0, quint16 word1);

// `value` with `decimals` digits, trailing zeros then dropped down to
// min_decimals (none: kept). "." as separator; nan/inf as such.
QString format_scaled(double value, int decimals, std::optional<int> min_decimals = std::nullopt);
// The meter display rule: raw x 10^scale with 4 decimals, at least 3 kept.
// nullopt when the scaled value does not fit a double.
std::optional<QString> scaled_text(qint64 raw, int scale);

// DLMS/COSEM unit code -> short unit text; unknown codes and texts that are
// no integer come back as their own text.
QString get_unit_str(const QVariant &unit_code);

// ---- what the workers deliver

// Section keys: the workers' result map and the panel's section cards.
QString SECTION_IDENT();
QString SECTION_ENERGY();
QString SECTION_DEMAND();
QString SECTION_INSTANT();
QString SECTION_BILLING();

} // namespace dlms

// One shown row: a label and (raw, scale, unit, scaled). Text rows carry
// their text in raw and scaled and "-" in scale and unit.
struct SectionRow {
    QString name;
    QVariant raw;
    QVariant scale;
    QVariant unit;
    QString scaled;
};
using SectionRows = QVector<SectionRow>;
// Section key -> rows, in the order the sections were read.
using SectionMap = QVector<QPair<QString, SectionRows>>;

struct BillingStatus {
    int ready = 0;      // state of the billing-ready coil (0 when unreadable)
    int count = 0;      // records announced by the gateway
    QString message;
    bool error = false; // the record count could not be read: `count` is not known
};

struct BillingProfileItem {
    QString obis_code;
    QString description;
};

} // namespace orlune

Q_DECLARE_METATYPE(orlune::SectionRow)
Q_DECLARE_METATYPE(orlune::SectionMap)
Q_DECLARE_METATYPE(orlune::BillingStatus)
