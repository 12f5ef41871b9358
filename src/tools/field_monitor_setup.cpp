/*
 * Turns the monitor's setup and preferences into JSON text and back, and writes such text to disk.
 * Both readers get a size-limited JSON document first and then interpret it in one shared function
 * each, so text and files obey the same rules. The setup side is strict and reports a refusal
 * through an empty result and `why`; the preferences side replaces most unusable entries with
 * defaults and reports the rest by throwing.
 */
#include "tools/field_monitor_setup.h"

#include "core/json_read.h"
#include "core/scramble.h"

#include <QSaveFile>

#include <cmath>
#include <stdexcept>

namespace orlune::field_monitor {

namespace {

const char *KEY_POLL = "poll_interval_s";
const char *KEY_GAP = "inter_packet_gap_ms";
const char *KEY_CHANNELS = "channels";
const char *KEY_ROW = "row_id";

// Integer value of a setup entry: integers as they are, reals cut toward
// zero, booleans 1/0, a text holding a signed whole number.
std::optional<long long> loose_int(const nlohmann::ordered_json &v)
{
    if (v.is_number_integer() || v.is_number_unsigned())
        return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The limit lies just below 2^53, so whole numbers up to it are exact in a double and the
        // cast stays within long long. 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
            return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        bool ok = false;
        // The whole trimmed text has to be a number: " 30 " gives 30, while "12.5" gives no value.
        const long long i = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return i;
    }
    return std::nullopt;
}

// Values beyond the int range stop at its ends instead of wrapping round to an unrelated number.
int clamp_int(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Texts and containers count as true when they are not empty, so even the text "0" is true.
bool truth(const nlohmann::ordered_json &v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_null())
        return false;
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string())
        return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object())
        return !v.empty();
    return true;
}

// The presence test comes first because at() throws for a missing key. A value of another kind is
// treated like a missing one.
QString text_or_empty(const nlohmann::ordered_json &obj, const char *key)
{
    if (!obj.contains(key) || !obj.at(key).is_string())
        return QString();
    return QString::fromStdString(obj.at(key).get<std::string>());
}

QByteArray dump(const nlohmann::ordered_json &doc)
{
    // ensure_ascii: every character outside ASCII as \uXXXX (surrogate pairs beyond the BMP).
    return QByteArray::fromStdString(doc.dump(2, ' ', true));
}

} // namespace

// The settings are written as given, without range checks. Each record carries its own row_id, and
// that, not its position in the list, decides its row when the setup is read.
QByteArray setup_to_json(int poll_interval_s, int gap_ms, const QList<ChannelConfig> &configs)
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc[KEY_POLL] = poll_interval_s;
    doc[KEY_GAP] = gap_ms;
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (const auto &c : configs)
        channels.push_back(c.to_dict());
    doc[KEY_CHANNELS] = channels;
    return dump(doc);
}

namespace {

// Builds the result completely before returning it, so a refused document never yields a partly
// filled setup. `why` may be null.
std::optional<SetupDocument> setup_from_document(const nlohmann::ordered_json &doc, QString *why)
{
    auto fail = [&](const QString &reason) -> std::optional<SetupDocument> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!doc.is_object() || !doc.contains(KEY_CHANNELS) || !doc.at(KEY_CHANNELS).is_array())
        return fail(SL("no channel list"));
    SetupDocument out;
    if (doc.contains(KEY_POLL)) {
        const auto v = loose_int(doc.at(KEY_POLL));
        if (!v)
            return fail(SL("poll interval is not a whole number"));
        // A longer interval overflows the poll timer into a 50 ms tick.
        if (*v > MAX_POLL_INTERVAL_S)
            return fail(SL("poll interval %1 s is above %2 s").arg(*v).arg(MAX_POLL_INTERVAL_S));
        // The two ends are treated differently: too long an interval was refused above, while 0 or
        // a negative one is raised to 1 second.
        out.poll_interval_s = std::max(1, clamp_int(*v));
    }
    if (doc.contains(KEY_GAP)) {
        const auto v = loose_int(doc.at(KEY_GAP));
        if (!v)
            return fail(SL("gap is not a whole number"));
        if (*v > MAX_GAP_MS)
            return fail(SL("gap %1 ms is above %2 ms").arg(*v).arg(MAX_GAP_MS));
        // A negative gap becomes 0 in the same manner.
        out.gap_ms = std::max(0, clamp_int(*v));
    }
    // Every row exists from the start with its index equal to its row_id. Rows the document does
    // not mention keep these defaults.
    for (int i = 0; i < TOTAL_CHANNELS; ++i)
        out.configs.append(ChannelConfig(i));
    for (const auto &element : doc.at(KEY_CHANNELS)) {
        if (!element.is_object())
            return fail(SL("a channel record is not an object"));
        // The 0 is no real default: without a row_id, from_dict() below throws and the document is
        // refused.
        long long row = 0;
        if (element.contains(KEY_ROW)) {
            const auto &r = element.at(KEY_ROW);
            // Stricter than from_dict(), which would take 3.0 or true as a row number.
            if (!r.is_number_integer() && !r.is_number_unsigned())
                return fail(SL("a channel record's row is not an integer"));
            row = r.get<long long>();
        }
        ChannelConfig c;
        try {
            c = ChannelConfig::from_dict(element);
        } catch (const std::exception &e) {
            return fail(QString::fromUtf8(e.what()));
        }
        // A record for a row outside the table is skipped, not refused. This comes after
        // from_dict(), so its names and kinds still have to be right, but before the range check,
        // so its values do not matter.
        if (row < 0 || row >= TOTAL_CHANNELS)
            continue;
        const QString problem = channel_range_problem(c);
        if (!problem.isEmpty())
            return fail(SL("row %1: %2").arg(row + 1).arg(problem));
        c.row_id = int(row);
        // If two records name the same row, the later one replaces the earlier.
        out.configs[int(row)] = c;
    }
    return out;
}

} // namespace

std::optional<SetupDocument> parse_setup_json(const QByteArray &text, QString *why)
{
    const auto doc = parse_json_bounded(text, why, SETUP_MAX_BYTES);
    if (!doc)
        return std::nullopt;
    return setup_from_document(*doc, why);
}

std::optional<SetupDocument> read_setup_file(const QString &path, QString *why)
{
    const auto doc = read_json_file(path, SETUP_MAX_BYTES, why);
    if (!doc)
        return std::nullopt;
    return setup_from_document(*doc, why);
}

// The key names here must match those in prefs_from_document(), which falls back on a default for
// a missing key without any message.
QByteArray prefs_to_json(const MonitorPrefs &p)
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["setup_file"] = p.setup_file.toStdString();
    doc["setup_dir"] = p.setup_dir.toStdString();
    doc["recordings_dir"] = p.recordings_dir.toStdString();
    doc["error_logging"] = p.error_logging;
    doc["auto_open_log"] = p.auto_open_log;
    doc["log_drawer_open"] = p.log_drawer_open;
    doc["table_view"] = p.table_view.toStdString();
    doc["recording_interval_s"] = p.recording_interval_s;
    return dump(doc);
}

namespace {

// The folders are read before the recording interval because PrefsValueError carries them: a bad
// interval then does not cost the caller the folder paths.
MonitorPrefs prefs_from_document(const nlohmann::ordered_json &doc, const QString &all_rows_key)
{
    if (!doc.is_object())
        throw std::runtime_error("preferences are not an object");
    MonitorPrefs p;
    p.setup_file = text_or_empty(doc, "setup_file");
    p.setup_dir = text_or_empty(doc, "setup_dir");
    p.recordings_dir = text_or_empty(doc, "recordings_dir");
    // A missing key means on, but a key that is present with null means off, by way of truth().
    // The next two switches work alike.
    p.error_logging = doc.contains("error_logging") ? truth(doc.at("error_logging")) : true;
    p.auto_open_log = doc.contains("auto_open_log") ? truth(doc.at("auto_open_log")) : true;
    p.log_drawer_open = doc.contains("log_drawer_open") ? truth(doc.at("log_drawer_open")) : true;
    p.table_view = doc.contains("table_view") && doc.at("table_view").is_string()
                       ? QString::fromStdString(doc.at("table_view").get<std::string>())
                       : all_rows_key;
    if (doc.contains("recording_interval_s")) {
        const auto &v = doc.at("recording_interval_s");
        // loose_int() would turn true into 1 second, so booleans are refused before it is called.
        if (v.is_boolean())
            throw PrefsValueError("recording interval is not a number", p.setup_dir, p.recordings_dir);
        const auto i = loose_int(v);
        if (!i)
            throw PrefsValueError("recording interval is not a whole number", p.setup_dir, p.recordings_dir);
        p.recording_interval_s = clamp_int(*i);
    }
    return p;
}

} // namespace

// The parser's reason becomes a runtime_error, since this function has no `why` to fill.
MonitorPrefs parse_prefs_json(const QByteArray &text, const QString &all_rows_key)
{
    QString why;
    const auto doc = parse_json_bounded(text, &why, PREFS_MAX_BYTES);
    if (!doc)
        throw std::runtime_error(why.toStdString());
    return prefs_from_document(*doc, all_rows_key);
}

MonitorPrefs read_prefs_file(const QString &path, const QString &all_rows_key)
{
    QString why;
    const auto doc = read_json_file(path, PREFS_MAX_BYTES, &why);
    if (!doc)
        throw std::runtime_error(why.toStdString());
    return prefs_from_document(*doc, all_rows_key);
}

// QSaveFile writes to a temporary file and puts it in place of `path` on commit(), so a failure on
// the way leaves the earlier file as it was. `error` may be null.
bool write_file_atomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // A short write counts as a failure too. The error text is taken before cancelWriting(), which
    // sets an error of its own.
    if (f.write(data) != data.size()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    // The target changes only here, and a full disk may show up only now, so this result has to be
    // checked as well.
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString prefs_file_name() { return SL("field_monitor_prefs.json"); }
QString legacy_prefs_file_name() { return SL("field_monitor_settings.json"); }

} // namespace orlune::field_monitor
