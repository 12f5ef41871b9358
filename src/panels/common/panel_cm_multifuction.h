#pragma once
// Shared channel code of the analog-input and digital-input panels: what it
// asks of the panel it serves (register addresses, limits, channel counts,
// offsets and gains), the fixed-point float text with its validator, and the
// constants of the calibration dialog.
//
// The channel code keeps no register map or channel count of its own. A
// panel that uses it inherits ChannelHostPanel (through the input mixin it
// uses) next to its Qt base and answers the accessors below; the free
// functions in namespace cm are the only way the shared code reads them.

#include "panels/common/host_panel.h"

#include <QDoubleValidator>
#include <QObject>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

class QWidget;

namespace orlune {

namespace cm {

// Significant digits of a shown gain.
inline constexpr int CM_GAIN_TOTAL_DIGITS = 7;
// Most digits after the point that a float editor admits.
inline constexpr int CM_FLOAT_DECIMALS = 6;
// Raw reading at the operating point of the single-point gain calculator.
inline constexpr double CM_MAX_RAW_FOR_GAIN_CALC = 20000.0;
// Engineering value the gain calculators start with.
inline constexpr double CM_GAIN_CALC_DEFAULT_ENGINEERING = 100.0;

// Names the shared code asks the host panel for. Every host panel and every
// caller use these, never a spelling of their own.
QString REG_AI_OFFSET_START();  // register key: first channel-offset holding register
QString REG_AI_GAIN_START();    // register key: first register of the channel-gain pairs
QString DI_COUNT();             // named value: number of digital inputs
QString LATCH_COUNT();          // named value: number of latched digital inputs
// Named count values tried in this order for the analog channel count.
QStringList AI_COUNT_NAMES();
// Per-channel sequences whose length gives the analog channel count when no
// count value is positive, tried in this order.
QStringList AI_SEQUENCE_NAMES();

// What a dialog's status line says of a write it sent when the panel's
// attachment ended (for the reason `why`) before the write's answer came.
QString write_outcome_unknown_text(AttachmentEnd why = AttachmentEnd::Detached);

} // namespace cm

// What a host panel could not answer: a missing register key or count value,
// a count below 1, or a value that does not convert to an integer.
class PanelLookupError : public std::runtime_error {
public:
    explicit PanelLookupError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The register-map side of a host panel. Everything has a default, so a
// panel overrides only what it has. Inherited virtually: a panel that uses
// both input mixins still has one of these.
class ChannelHostPanel {
public:
    virtual ~ChannelHostPanel() = default;

    // Register key -> zero-based protocol address (or a register-related
    // limit). An entry here wins over a named value of the same name.
    virtual QHash<QString, int> panel_register_map() const { return {}; }
    // A named value of the panel: a register key the map lacks, or a count.
    // An invalid QVariant means the panel has no such value.
    virtual QVariant panel_value(const QString &name) const
    {
        Q_UNUSED(name);
        return {};
    }
    // The two fixed counts; by default the named values cm::DI_COUNT() and
    // cm::LATCH_COUNT().
    virtual QVariant digital_input_count() const { return panel_value(cm::DI_COUNT()); }
    virtual QVariant latch_count() const { return panel_value(cm::LATCH_COUNT()); }
    // Length of one of the per-channel sequences named in
    // cm::AI_SEQUENCE_NAMES(); empty when the panel has no such sequence.
    // May throw; the caller then skips that sequence.
    virtual std::optional<qsizetype> panel_sequence_length(const QString &name) const
    {
        Q_UNUSED(name);
        return std::nullopt;
    }

    // The digital-input register-offset hook: consulted only when
    // provides_di_mode_register_offset() says so. Maps a 1-based input
    // number to its register offset, or to nothing (then the plain numbering
    // applies). May throw; the caller falls back to the plain numbering.
    virtual bool provides_di_mode_register_offset() const { return false; }
    virtual std::optional<int> _di_mode_register_offset(int di_index) const
    {
        Q_UNUSED(di_index);
        return std::nullopt;
    }
};

// Callbacks a host panel keeps for one kind of update, called in the GUI
// thread. A callback registered with a context object is skipped (and
// dropped) once that object is gone, so a dialog destroyed with its panel
// needs no unregistering from a half-destroyed host. A callback that removes
// callbacks while being called does not disturb the walk.
template <class Sig>
class ListenerList;

template <class R, class... Args>
class ListenerList<R(Args...)> {
public:
    using Fn = std::function<R(const Args &...)>;

    void add(int id, QObject *context, Fn fn)
    {
        _items.push_back({id, QPointer<QObject>(context), context != nullptr, std::move(fn)});
    }
    bool remove(int id) { return std::erase_if(_items, [id](const Item &l) { return l.id == id; }) > 0; }
    bool contains(int id) const
    {
        return std::any_of(_items.begin(), _items.end(), [id](const Item &l) { return l.id == id; });
    }
    bool empty() const { return _items.empty(); }

    // Calls every live callback. For bool callbacks: true when any returned true.
    bool notify(const Args &...args)
    {
        std::erase_if(_items, [](const Item &l) { return l.has_context && l.context.isNull(); });
        const auto snapshot = _items;
        bool any = false;
        for (const Item &l : snapshot) {
            if (l.has_context && l.context.isNull())
                continue;
            if (!contains(l.id) || !l.fn)
                continue;
            if constexpr (std::is_same_v<R, bool>)
                any = l.fn(args...) || any;
            else
                l.fn(args...);
        }
        return any;
    }

private:
    struct Item {
        int id = 0;
        QPointer<QObject> context;
        bool has_context = false;
        Fn fn;
    };
    std::vector<Item> _items;
};

// The blocks an analog panel reads on request, as its worker tags a read the
// module refused (PanelWorkerBase::read_refused) and as the panel tells the
// dialog that shows the block. A worker's own reads beyond these take tags
// from MODULE_READS on.
enum class AiBlock {
    Offsets = 1,
    Gains,
    AlarmConfig,
    LatchedAlarms,
    AlarmCounters,
    AlarmDelays,
    MODULE_READS = 50,
};

// What the calibration dialog needs of an analog host panel: its widget, the
// link flag, the four request methods, the offsets and gains it currently
// knows, three optional calculator defaults, and update notifications.
//
// The panel calls publish_current_offsets()/publish_current_gains() from its
// holdings and gains slots after a successful read; that stores the list and
// tells every listener (the dialog's _apply_current_offsets/_gains), in the
// GUI thread.
class CalibrationHost : public virtual ChannelHostPanel {
public:
    using OffsetsListener = std::function<void(const QList<int> &)>;
    using GainsListener = std::function<void(const QList<double> &)>;

    ~CalibrationHost() override = default;

    // The panel itself (parent of its dialogs).
    virtual QWidget *host_widget() = 0;
    // True while the panel holds a usable link.
    virtual bool panel_connected() const = 0;
    // True while the panel holds a client, also while its link counts as
    // lost: a dialog's request goes out then (its answer, or its failure, is
    // how the dialog learns of the link); the requests do nothing otherwise.
    virtual bool panel_attached() const { return panel_connected(); }
    // Ask the worker to read the offset block / gain block; the answer comes
    // back through publish_current_offsets()/publish_current_gains().
    virtual void request_holding_refresh() = 0;
    virtual void request_gain_refresh() = 0;
    // Ask the worker to write the offset block / gain block, channel 1 first.
    // The worker answers each with one write completion, which the panel
    // passes to its calibration dialog's handle_calibration_write_result().
    virtual void request_holding_write(const QList<int> &vals) = 0;
    virtual void request_gain_write(const QList<double> &vals) = 0;
    // The gain block as the second half of a calibration, asked for right
    // behind its offsets: a gain write that fails names the offsets that
    // went in before it. By default a gain write like any other.
    virtual void request_gain_write_after_offsets(const QList<double> &vals) { request_gain_write(vals); }

    // The offsets and gains as last read from the module, channel 1 first;
    // empty until a read succeeded (and again after forget_current_values()).
    // A gain the module's register pair did not decode to is NaN.
    virtual std::optional<QList<int>> current_offsets() const { return _current_offsets; }
    virtual std::optional<QList<double>> current_gains() const { return _current_gains; }

    // Calculator defaults a module may set: the raw reading at the operating
    // point, the calculator's starting offset and starting engineering value.
    virtual std::optional<double> calibration_raw_value() const { return std::nullopt; }
    virtual std::optional<int> calibration_default_offset() const { return std::nullopt; }
    virtual std::optional<double> calibration_default_engineering() const { return std::nullopt; }
    // How the channel dialogs (calibration, alarm settings, latched alarms)
    // name channel `channel_number` (1 first) in their rows, targets and
    // write buttons; empty: their own "CH n".
    virtual QString channel_display_name(int channel_number) const
    {
        Q_UNUSED(channel_number);
        return {};
    }
    // Whether the calculators offer the all-channels target (not where the
    // channels' full scales differ, so one gain cannot suit them all).
    virtual bool calibration_all_channels_target() const { return true; }

    // Listener registration; ids are never reused within one host, and
    // remove_listener() takes an id of any kind of listener of the host.
    int add_offsets_listener(QObject *context, OffsetsListener fn);
    int add_gains_listener(QObject *context, GainsListener fn);
    // Told when the module refused a block the panel asked for (the block
    // is unknown now, the panel no longer holds a last read of it), with the
    // text naming the refusal and what the module answered (a refusal, or
    // an answer that cannot be used).
    using RefusalListener = std::function<void(const AiBlock &, const QString &, const CommFailureKind &)>;
    int add_refusal_listener(QObject *context, RefusalListener fn);
    virtual void remove_listener(int id);

protected:
    void publish_current_offsets(const QList<int> &offsets);
    void publish_current_gains(const QList<double> &gains);
    // On detach: the values are no longer known to match the module.
    void forget_current_values();
    // The module refused the offsets or the gains: forgets that block (the
    // other blocks are left alone) and tells the refusal listeners.
    void publish_calibration_refused(AiBlock block, const QString &message, CommFailureKind kind);
    // Tells the refusal listeners of any block.
    void notify_refused(AiBlock block, const QString &message, CommFailureKind kind)
    {
        _refusal_listeners.notify(block, message, kind);
    }
    // A fresh listener id (shared by every listener list of the host).
    int next_listener_id() { return _next_listener_id++; }

private:
    std::optional<QList<int>> _current_offsets;
    std::optional<QList<double>> _current_gains;
    ListenerList<void(QList<int>)> _offsets_listeners;
    ListenerList<void(QList<double>)> _gains_listeners;
    ListenerList<void(AiBlock, QString, CommFailureKind)> _refusal_listeners;
    int _next_listener_id = 1;
};

namespace cm {

// Register address (or limit) `key` of the panel: its register map first,
// then a named value of that name. Throws PanelLookupError when neither has it
// or the named value does not convert to an integer (fractions truncate).
int _panel_addr(const ChannelHostPanel &panel, const QString &key);
// The named count `attr_name` as an integer of at least 1; throws otherwise.
int _panel_required_count(const ChannelHostPanel &panel, const QString &attr_name);
int _panel_di_len(const ChannelHostPanel &panel);
int _panel_latch_len(const ChannelHostPanel &panel);
// Register offset of 1-based digital input `di_index`: the panel's hook when
// it has one and answers, else max(0, di_index - 1). Never throws; an index
// that does not convert counts as input 1.
int _resolve_di_register_offset(const ChannelHostPanel &panel, const QVariant &di_index);
int _resolve_di_register_offset(const ChannelHostPanel &panel, int di_index);
// Analog channel count: the first positive count value, else the first
// non-empty per-channel sequence, else 1. Throws only for a count value that
// does not convert.
int _panel_ai_len(const ChannelHostPanel &panel);

// Which of `n` channels a block read from the module gives a usable value
// for: the block was read, holds entry i, and that entry is readable (a gain
// pair that did not decode is NaN). A write that puts a value back into a
// channel the user did not enter refuses while that channel is not known, so
// an unread or unreadable value never overwrites the module's own.
QList<bool> channels_known(const std::optional<QList<int>> &block, int n);
QList<bool> channels_known(const std::optional<QList<double>> &block, int n);

// Fixed-point text with `total_digits` significant digits (see
// format_fixed_significant). A value that does not convert to a number
// is shown as 0.
QString format_float_text(double value, int total_digits = CM_GAIN_TOTAL_DIGITS);
QString format_float_text(const QVariant &value, int total_digits = CM_GAIN_TOTAL_DIGITS);

// Register keys of the digital-input channel code. Each names a zero-based
// protocol address (or a bound) that a digital-input panel gives through
// panel_register_map() or panel_value(); the names are those of the modules'
// own register constants, so one spelling serves every panel and dialog.
QString DI_STATUS_ADDR();           // discrete input: input 1's live state
QString DI_RPS_ADDR();              // input register: speed per second, register offset 0
QString DI_RPM_ADDR();              // input register: speed per minute, register offset 0
QString DI_COUNTER_ADDR();          // input registers: 32-bit pulse count of offset 0 (two per offset)
QString COUNTER_RESET_COIL_ADDR();  // coil: pulse-count reset of offset 0
QString DI_MODE_ADDR();             // holding register: input mode of offset 0
QString DI_PPR_ADDR();              // holding register: pulses per revolution of offset 0
QString DI_PPR_MIN();               // smallest pulses per revolution that is written
QString DI_PPR_MAX();               // largest pulses per revolution that is written
QString DI_LATCH_STATUS_ADDR();     // discrete input: channel 1's latched state
QString LATCH_COUNTER_ADDR();       // input register: channel 1's latch counter
QString LATCH_RESET_COIL_ADDR();    // coil: channel 1's latch reset

} // namespace cm

// Admits plain fixed-point decimal text with at most cm::CM_FLOAT_DECIMALS
// decimals; "" and "-" are unfinished input; exponents never pass. The base
// class's range and decimals take no part. Never changes the text or cursor.
class FixedFloatValidator : public QDoubleValidator {
    Q_OBJECT
public:
    explicit FixedFloatValidator(QObject *parent = nullptr);
    State validate(QString &input_str, int &pos) const override;
};

} // namespace orlune
