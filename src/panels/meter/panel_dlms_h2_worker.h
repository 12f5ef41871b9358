#pragma once
// Poll workers of the energy-meter gateway, hardware version 2 (module uid
// 12). This gateway has no scaler or unit registers: every value has a fixed
// scale. One poll cycle reads four input-register blocks (identification
// 30001, energy 30021, maximum demand 30041, instantaneous 30061), one
// request each, and delivers all four sections at once as a GatewayReading,
// or one error text and nothing else.
//
// The two meter layouts differ only in block sizes and rows; both are tables
// read by one cycle. Register helpers and the date rule are those of the
// hardware-3 gateway (panel_dlms_map.h); the poll step, the failure texts and
// the identification read are the shared gateway worker base's
// (panel_dlms_worker.h).
//
// Threading: a worker lives in its panel's thread and runs one cycle at a
// time; the panel reaches it through queued signals only. stop() is safe from
// any thread.

#include "panels/meter/panel_dlms_map.h"
#include "panels/meter/panel_dlms_worker.h"

#include <QMetaType>
#include <QStringList>
#include <QVector>

#include <optional>

namespace orlune {

// One shown row of the hardware-2 panel: a label, the value's display text
// and its unit ("-" where a value has none).
struct GatewayRow {
    QString name;
    QString value;
    QString unit;
};
using GatewayRows = QVector<GatewayRow>;
// Section key (dlms::SECTION_*) -> rows: always identification, energy,
// maximum demand and instantaneous values, in this order.
using GatewayReading = QVector<QPair<QString, GatewayRows>>;

namespace dlms_h2 {

// Fixed scales of this gateway.
constexpr int IDENT_COUNT = 9;  // serial number 30001-30008, version text 30009

// Units of the fixed-scale values.
QString UNIT_ACTIVE_ENERGY();
QString UNIT_APPARENT_ENERGY();
QString UNIT_REACTIVE_ENERGY();
QString UNIT_ACTIVE_POWER();
QString UNIT_APPARENT_POWER();
QString UNIT_REACTIVE_POWER();
QString UNIT_FREQUENCY();

// How one 32-bit value of a block is shown: words `word`, `word`+1 as a
// signed 32-bit value, times `scale`, with `decimals` digits (trailing zeros
// dropped down to min_decimals when given).
struct ValueRow {
    QString label;
    int word = 0;
    double scale = 1.0;
    int decimals = 0;
    std::optional<int> min_decimals;
    QString unit;
};
struct DateRow {
    QString label;
    int year_word = 0;  // month and day follow
};
struct Block {
    int ref = 0;
    int count = 0;
    QVector<ValueRow> values;
    QVector<DateRow> dates;  // after the values
};
struct MeterLayout {
    Block energy;
    Block demand;
    Block instant;
};

// The base of both meter workers: one cycle over a layout.
class DlmsH2WorkerBase : public GatewayWorkerBase {
    Q_OBJECT
public:
    explicit DlmsH2WorkerBase(QObject *parent = nullptr) : GatewayWorkerBase(parent) {}

    virtual const MeterLayout &layout() const = 0;

    // One cycle's decoding, exposed for tests: the rows of `block` from its
    // words; nullopt with *failure set when the answer is too short.
    static std::optional<GatewayRows> decode_block(const Block &block, const QVector<quint16> &words,
                                                   QString *failure);

Q_SIGNALS:
    void data_ready(const orlune::GatewayReading &reading);

private:
    std::optional<GatewayReading> read_cycle(QString *failure);
    bool _run_cycle(QString *failure) override;
};

// The standard meter layout: 2 energy rows, 4 demand rows, 6 instantaneous rows.
class DlmsWorker : public DlmsH2WorkerBase {
    Q_OBJECT
public:
    using DlmsH2WorkerBase::DlmsH2WorkerBase;
    const MeterLayout &layout() const override;
};

// The KT410M meter layout: 8 energy rows, 4 demand rows, 14 instantaneous rows.
class DlmsKt410mWorker : public DlmsH2WorkerBase {
    Q_OBJECT
public:
    using DlmsH2WorkerBase::DlmsH2WorkerBase;
    const MeterLayout &layout() const override;
};

} // namespace dlms_h2
} // namespace orlune

Q_DECLARE_METATYPE(orlune::GatewayRow)
Q_DECLARE_METATYPE(orlune::GatewayReading)
