/*
 * Keeps the simulator's link parameters and table views in one small JSON file between runs.
 * Loading goes from the path through the size-limited reader to a plain object, which
 * link_params_from_prefs() and view_settings_from_prefs() then take apart and check;
 * prefs_record() builds the same shape for _save_sim_prefs(). Neither loading nor saving lets an
 * exception out, so a bad file costs the stored settings at most.
 */
#include "tools/slave_sim_prefs.h"

#include "base/user_prefs.h"
#include "core/coerce.h"
#include "core/json_read.h"
#include "core/scramble.h"
#include "tools/slave_sim_convert.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orlune::slave_sim {

FcViewSettings default_view_settings()
{
    return FcViewSettings{1, 10, default_data_type_key()};
}

constexpr qint64 SIM_PREFS_MAX_BYTES = 1024 * 1024;

QString PREFS_LINK_MEMBER() { return SL("link"); }
QString PREFS_VIEWS_MEMBER() { return SL("table_views"); }

QString _get_sim_prefs_file()
{
    // The identity goes first because Qt builds the configuration path from the organisation and
    // application names. mkpath() also succeeds when the directory already exists.
    apply_application_identity();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return QString();
    return QDir(dir).filePath(SL("slave_simulator.json"));
}

SimLinkParams _load_sim_prefs()
{
    try {
        const QString path = _get_sim_prefs_file();
        if (path.isEmpty() || !QFileInfo::exists(path))
            return SimLinkParams::object();
        // The simulator's preferences are a link record and a few table
        // views; a damaged file starts the simulator on its defaults.
        QString why;
        auto prefs = read_json_file(path, SIM_PREFS_MAX_BYTES, &why);
        // prefs is empty when reading failed, with the reason in why; a readable file holding,
        // say, an array gets its own text in the warning.
        if (!prefs || !prefs->is_object()) {
            // The next save replaces the file: a copy keeps what it held.
            const QString copy = keep_damaged_copy(path);
            qWarning().noquote() << SL("Simulator preferences %1 not used: %2. %3")
                                        .arg(QDir::toNativeSeparators(path),
                                             prefs ? SL("the file does not hold a JSON object") : why,
                                             copy.isEmpty() ? SL("No copy of it could be kept.")
                                                            : SL("A copy of it is kept as %1.")
                                                                  .arg(QDir::toNativeSeparators(copy)));
            return SimLinkParams::object();
        }
        return std::move(*prefs);
    } catch (...) {
        return SimLinkParams::object();
    }
}

void _save_sim_prefs(const SimLinkParams &prefs)
{
    try {
        const QString path = _get_sim_prefs_file();
        if (path.isEmpty())
            return;
        // Turned into text before the file is opened: dump() throws on a string that is not valid
        // UTF-8, and the old file is then untouched. Characters outside ASCII are written as
        // escapes.
        const std::string text = prefs.dump(2, ' ', true);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // A short write, as on a full disk, discards the temporary file; only commit() puts it in
        // place of the old one.
        if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            file.cancelWriting();
            return;
        }
        file.commit();
    } catch (...) {
        // the settings in memory stay; the next save tries again
    }
}

SimLinkParams link_params_from_prefs(const SimLinkParams &prefs)
{
    const std::string key = PREFS_LINK_MEMBER().toStdString();
    if (prefs.is_object() && prefs.contains(key) && prefs.at(key).is_object())
        return prefs.at(key);
    return SimLinkParams::object();
}

QMap<int, FcViewSettings> view_settings_from_prefs(const SimLinkParams &prefs)
{
    SimLinkParams saved = SimLinkParams::object();
    const std::string key = PREFS_VIEWS_MEMBER().toStdString();
    if (prefs.is_object() && prefs.contains(key) && prefs.at(key).is_object())
        saved = prefs.at(key);
    QMap<int, FcViewSettings> views;
    // The loop runs over the tables and not over the saved entries, so the result has an entry for
    // all four and unknown names are ignored.
    for (int fc : {FC_COIL, FC_DI, FC_HR, FC_IR}) {
        const std::string name = std::to_string(fc);
        const int bound = is_bit_table(fc) ? NUM_REGS_BIT : NUM_REGS_REG;
        FcViewSettings s = default_view_settings();
        if (saved.contains(name)) {
            const auto &e = saved.at(name);
            if (e.is_array() && e.size() == 3 && is_json_integer(e[0]) && is_json_integer(e[1]) && e[2].is_string()) {
                const auto a = e[0].get<std::int64_t>();
                const auto n = e[1].get<std::int64_t>();
                // Compared in 64 bits before the cast: 4294967297 narrowed to int first would pass
                // as 1. The bound differs by table, so a length of 70000 is refused for coils and
                // taken for holding registers.
                if (a >= 1 && a <= bound && n >= 1 && n <= bound)
                    s = FcViewSettings{int(a), int(n), QString::fromStdString(e[2].get<std::string>())};
            }
        }
        views.insert(fc, s);
    }
    return views;
}

SimLinkParams prefs_record(const SimLinkParams &link, const QMap<int, FcViewSettings> &views)
{
    SimLinkParams record = SimLinkParams::object();
    record[PREFS_LINK_MEMBER().toStdString()] = link.is_object() ? link : SimLinkParams::object();
    SimLinkParams v = SimLinkParams::object();
    // The key is the table id as text, and the order inside the array is the one
    // view_settings_from_prefs() expects: default coil settings go under "1" as 1, 10 and the
    // type.
    for (auto it = views.begin(); it != views.end(); ++it)
        v[std::to_string(it.key())] = SimLinkParams::array({it->address, it->length, it->data_type.toStdString()});
    record[PREFS_VIEWS_MEMBER().toStdString()] = v;
    return record;
}

} // namespace orlune::slave_sim
