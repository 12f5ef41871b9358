#include "panels/common/panel_cm_multifuction.h"

#include "core/coerce.h"

#include "core/float_text.h"
#include "core/scramble.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orlune {

namespace cm {

QString REG_AI_OFFSET_START() { return SL("REG_AI_OFFSET_START"); }
QString REG_AI_GAIN_START() { return SL("REG_AI_GAIN_START"); }
QString DI_COUNT() { return SL("DI_COUNT"); }
QString LATCH_COUNT() { return SL("LATCH_COUNT"); }

QString write_outcome_unknown_text(AttachmentEnd why)
{
    switch (why) {
    case AttachmentEnd::LinkRefreshed:
        return SL("The link was refreshed before the module answered: whether the write went in is unknown.");
    case AttachmentEnd::NewSession:
        return SL("The panel took another link or unit before the module answered: whether the write went in "
                  "is unknown.");
    case AttachmentEnd::Detached: break;
    }
    return SL("Detached before the module answered: whether the write went in is unknown.");
}

QString DI_STATUS_ADDR() { return SL("DI_STATUS_ADDR"); }
QString DI_RPS_ADDR() { return SL("DI_RPS_ADDR"); }
QString DI_RPM_ADDR() { return SL("DI_RPM_ADDR"); }
QString DI_COUNTER_ADDR() { return SL("DI_COUNTER_ADDR"); }
QString COUNTER_RESET_COIL_ADDR() { return SL("COUNTER_RESET_COIL_ADDR"); }
QString DI_MODE_ADDR() { return SL("DI_MODE_ADDR"); }
QString DI_PPR_ADDR() { return SL("DI_PPR_ADDR"); }
QString DI_PPR_MIN() { return SL("DI_PPR_MIN"); }
QString DI_PPR_MAX() { return SL("DI_PPR_MAX"); }
QString DI_LATCH_STATUS_ADDR() { return SL("DI_LATCH_STATUS_ADDR"); }
QString LATCH_COUNTER_ADDR() { return SL("LATCH_COUNTER_ADDR"); }
QString LATCH_RESET_COIL_ADDR() { return SL("LATCH_RESET_COIL_ADDR"); }

QStringList AI_COUNT_NAMES()
{
    return {SL("AI_COUNT"), SL("AI_CHANNEL_COUNT"), SL("CHANNEL_COUNT")};
}

QStringList AI_SEQUENCE_NAMES()
{
    return {SL("ai_channels"), SL("ai_value_labels"), SL("ai_raw_labels"), SL("ai_mode_combos"), SL("ai_range_combos")};
}

} // namespace cm

PanelLookupError::PanelLookupError(const QString &message) : std::runtime_error(message.toStdString()) {}

// ---------------------------------------------------------------------------
// CalibrationHost listeners

int CalibrationHost::add_offsets_listener(QObject *context, OffsetsListener fn)
{
    const int id = next_listener_id();
    _offsets_listeners.add(id, context, std::move(fn));
    return id;
}

int CalibrationHost::add_gains_listener(QObject *context, GainsListener fn)
{
    const int id = next_listener_id();
    _gains_listeners.add(id, context, std::move(fn));
    return id;
}

int CalibrationHost::add_refusal_listener(QObject *context, RefusalListener fn)
{
    const int id = next_listener_id();
    _refusal_listeners.add(id, context, std::move(fn));
    return id;
}

void CalibrationHost::remove_listener(int id)
{
    _offsets_listeners.remove(id);
    _gains_listeners.remove(id);
    _refusal_listeners.remove(id);
}

void CalibrationHost::publish_calibration_refused(AiBlock block, const QString &message, CommFailureKind kind)
{
    if (block == AiBlock::Offsets)
        _current_offsets.reset();
    else if (block == AiBlock::Gains)
        _current_gains.reset();
    notify_refused(block, message, kind);
}

void CalibrationHost::publish_current_offsets(const QList<int> &offsets)
{
    _current_offsets = offsets;
    _offsets_listeners.notify(offsets);
}

void CalibrationHost::publish_current_gains(const QList<double> &gains)
{
    _current_gains = gains;
    _gains_listeners.notify(gains);
}

void CalibrationHost::forget_current_values()
{
    _current_offsets.reset();
    _current_gains.reset();
}

// ---------------------------------------------------------------------------
// Register-map lookups

namespace cm {

namespace {

int to_int_or_throw(const QVariant &value, const QString &name)
{
    const auto v = loose_int(value);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        throw PanelLookupError(SL("The module panel's value \"%1\" is not a whole number.").arg(name));
    return static_cast<int>(*v);
}

int required_count(const QVariant &value, const QString &name)
{
    if (!value.isValid())
        throw PanelLookupError(SL("The module panel does not define the count \"%1\".").arg(name));
    const int count = to_int_or_throw(value, name);
    if (count < 1)
        throw PanelLookupError(SL("The module panel's count \"%1\" must be at least 1.").arg(name));
    return count;
}

} // namespace

int _panel_addr(const ChannelHostPanel &panel, const QString &key)
{
    const QHash<QString, int> addr_map = panel.panel_register_map();
    const auto it = addr_map.constFind(key);
    if (it != addr_map.constEnd())
        return it.value();
    const QVariant named = panel.panel_value(key);
    if (named.isValid())
        return to_int_or_throw(named, key);
    throw PanelLookupError(SL("The module panel has no register address for \"%1\".").arg(key));
}

int _panel_required_count(const ChannelHostPanel &panel, const QString &attr_name)
{
    // The two fixed counts go through their own accessors, so a panel that
    // overrides those answers the same whichever way it is asked.
    if (attr_name == DI_COUNT())
        return required_count(panel.digital_input_count(), attr_name);
    if (attr_name == LATCH_COUNT())
        return required_count(panel.latch_count(), attr_name);
    return required_count(panel.panel_value(attr_name), attr_name);
}

int _panel_di_len(const ChannelHostPanel &panel) { return _panel_required_count(panel, DI_COUNT()); }

int _panel_latch_len(const ChannelHostPanel &panel) { return _panel_required_count(panel, LATCH_COUNT()); }

int _resolve_di_register_offset(const ChannelHostPanel &panel, const QVariant &di_index)
{
    int idx = 1;
    const auto converted = loose_int(di_index);
    if (converted && *converted >= std::numeric_limits<int>::min() && *converted <= std::numeric_limits<int>::max())
        idx = static_cast<int>(*converted);
    return _resolve_di_register_offset(panel, idx);
}

int _resolve_di_register_offset(const ChannelHostPanel &panel, int di_index)
{
    try {
        if (panel.provides_di_mode_register_offset()) {
            const std::optional<int> offset = panel._di_mode_register_offset(di_index);
            if (offset)
                return *offset;
        }
    } catch (...) {
        // A hook that fails leaves the plain numbering in force.
    }
    return std::max(0, di_index - 1);
}

int _panel_ai_len(const ChannelHostPanel &panel)
{
    for (const QString &name : AI_COUNT_NAMES()) {
        const QVariant value = panel.panel_value(name);
        if (!value.isValid())
            continue;
        const int count = to_int_or_throw(value, name);
        if (count > 0)
            return count;
    }
    for (const QString &name : AI_SEQUENCE_NAMES()) {
        std::optional<qsizetype> len;
        try {
            len = panel.panel_sequence_length(name);
        } catch (...) {
            continue;
        }
        if (len && *len > 0)
            return static_cast<int>(std::min<qsizetype>(*len, std::numeric_limits<int>::max()));
    }
    return 1;
}

QList<bool> channels_known(const std::optional<QList<int>> &block, int n)
{
    QList<bool> known(std::max(n, 0), false);
    for (int i = 0; block && i < n && i < block->size(); ++i)
        known[i] = true;
    return known;
}

QList<bool> channels_known(const std::optional<QList<double>> &block, int n)
{
    QList<bool> known(std::max(n, 0), false);
    for (int i = 0; block && i < n && i < block->size(); ++i)
        known[i] = std::isfinite(block->at(i));
    return known;
}

// ---------------------------------------------------------------------------
// Float text

QString format_float_text(double value, int total_digits) { return format_fixed_significant(value, total_digits); }

QString format_float_text(const QVariant &value, int total_digits)
{
    return format_fixed_significant(variant_to_double(value).value_or(0.0), total_digits);
}

} // namespace cm

// ---------------------------------------------------------------------------
// FixedFloatValidator

FixedFloatValidator::FixedFloatValidator(QObject *parent) : QDoubleValidator(parent) {}

QValidator::State FixedFloatValidator::validate(QString &input_str, int &pos) const
{
    Q_UNUSED(pos);
    // Built once: validate runs on every keystroke. A trailing point ("12.")
    // passes so that a decimal point can be typed at all; a lone point does not.
    static const QRegularExpression pattern(
        SL("^-?(?:[0-9]+(?:\\.[0-9]{0,%1})?|\\.[0-9]{1,%1})$").arg(cm::CM_FLOAT_DECIMALS));

    const QString s = input_str.trimmed();
    if (s.isEmpty() || s == QLatin1String("-"))
        return Intermediate;
    if (s.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return Invalid;
    return pattern.match(s).hasMatch() ? Acceptable : Invalid;
}

} // namespace orlune
