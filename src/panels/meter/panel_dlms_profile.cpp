#include "panels/meter/panel_dlms_profile.h"

#include "core/json_read.h"
#include "core/scramble.h"

#include "core/csv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

namespace orlune {
namespace dlms {

namespace {

using json = nlohmann::ordered_json;

// Where an item's two texts may stand, in look-up order.
QStringList json_obis_keys() { return {SL("obis"), SL("obis_code")}; }
QStringList json_description_keys() { return {SL("desc"), SL("parameter_description"), SL("description")}; }
QStringList csv_obis_columns() { return {SL("obis_code"), SL("OBIS Code"), SL("obis"), SL("OBIS")}; }
QStringList csv_description_columns()
{
    return {SL("parameter_description"), SL("Description"), SL("desc"), SL("description")};
}

bool present(const json &v)
{
    if (v.is_null())
        return false;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer())
        return v.get<long long>() != 0;
    if (v.is_number_unsigned())
        return v.get<unsigned long long>() != 0;
    if (v.is_number_float())
        return v.get<double>() != 0.0;
    if (v.is_string())
        return !v.get_ref<const std::string &>().empty();
    if (v.is_array() || v.is_object())
        return !v.empty();
    return false;
}

QString json_text(const json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

QString first_present(const json &entry, const QStringList &keys)
{
    for (const QString &k : keys) {
        const auto it = entry.find(k.toStdString());
        if (it != entry.end() && present(*it))
            return json_text(*it).trimmed();
    }
    return QString();
}

// The file's bytes, within the size cap. JSON must be UTF-8 text: a byte
// sequence that does not decode is an error, checked before parsing. A CSV
// file is decoded leniently later (bytes that are no UTF-8 become U+FFFD, as
// in the gateway's register texts), so a spreadsheet export in a legacy code
// page still imports, its accented letters shown as replacement marks.
std::optional<QByteArray> read_bytes(const QString &path, bool strict_utf8, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = SL("%1: %2").arg(QDir::toNativeSeparators(path), f.errorString());
        return std::nullopt;
    }
    if (f.size() > PROFILE_MAX_BYTES) {
        if (error)
            *error = SL("%1 is larger than %2 MB; a billing profile is a small file.")
                         .arg(QDir::toNativeSeparators(path), QString::number(PROFILE_MAX_BYTES / (1024 * 1024)));
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (!strict_utf8)
        return bytes;
    QStringDecoder strict(QStringDecoder::Utf8);
    (void)QString(strict.decode(bytes));
    if (strict.hasError() || bytes.contains('\0')) {
        if (error)
            *error = SL("%1 is not UTF-8 text (saved as UTF-16, Latin-1 or not a text file at all?). "
                        "Save the profile as UTF-8 and import it again.")
                         .arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    return bytes;
}

// A profile none of whose entries names an OBIS code or a description would
// label nothing: a file of another kind rather than a profile.
bool labels_something(const BillingProfile &profile)
{
    for (const BillingProfileItem &item : profile.items)
        if (!item.obis_code.isEmpty() || !item.description.isEmpty())
            return true;
    return false;
}

} // namespace

QString profile_name_from_path(const QString &filepath)
{
    QString base = filepath;
    const qsizetype sep = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (sep >= 0)
        base = base.mid(sep + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return base;
    // Only leading dots before it: the dot starts the name, it ends no extension.
    bool only_dots = true;
    for (qsizetype i = 0; i < dot; ++i)
        if (base[i] != QLatin1Char('.'))
            only_dots = false;
    return only_dots ? base : base.left(dot);
}

std::optional<BillingProfile> load_profile_file(const QString &filepath, QString *error)
{
    BillingProfile profile;
    profile.name = profile_name_from_path(filepath);
    const QString lower = filepath.toLower();

    if (lower.endsWith(SL(".json"))) {
        const auto bytes = read_bytes(filepath, true, error);
        if (!bytes)
            return std::nullopt;
        QString why;
        auto parsed = parse_json_bounded(*bytes, &why);
        if (!parsed) {
            if (error)
                *error = SL("%1 cannot be read: %2").arg(QDir::toNativeSeparators(filepath), why);
            return std::nullopt;
        }
        const json doc = std::move(*parsed);
        const json *items = &doc;
        if (doc.is_object()) {
            const auto name = doc.find(SL("profile_name").toStdString());
            if (name != doc.end() && present(*name))
                profile.name = json_text(*name).trimmed();
            const auto list = doc.find(SL("parameters").toStdString());
            if (list != doc.end())
                items = &*list;
        }
        if (items->is_array()) {
            for (const json &entry : *items) {
                if (!entry.is_object())
                    continue;
                profile.items.append(
                    {first_present(entry, json_obis_keys()), first_present(entry, json_description_keys())});
            }
        }
        if (!profile.items.isEmpty() && !labels_something(profile)) {
            if (error)
                *error = SL("%1 holds no billing profile entry: no item with \"obis\" or \"desc\".")
                             .arg(QDir::toNativeSeparators(filepath));
            return std::nullopt;
        }
        return profile;
    }

    if (lower.endsWith(SL(".csv"))) {
        const auto bytes = read_bytes(filepath, false, error);
        if (!bytes)
            return std::nullopt;
        const CsvParseResult parsed = csv_parse_utf8(*bytes);
        if (!parsed.ok) {
            if (error)
                *error = SL("%1: a quoted field is not closed.").arg(QDir::toNativeSeparators(filepath));
            return std::nullopt;
        }
        QHash<QString, int> column;
        const QStringList header = parsed.rows.isEmpty() ? QStringList() : parsed.rows.first();
        for (int i = 0; i < header.size(); ++i)
            column.insert(header[i], i);  // a repeated name: the last column wins
        // A header that names none of the columns is no error in itself: its
        // rows become items with empty texts (and the check below refuses
        // them); its name only makes the reason clearer.
        bool known = false;
        for (const QString &n : csv_obis_columns() + csv_description_columns())
            known = known || column.contains(n);
        auto first_cell = [&column](const QStringList &row, const QStringList &names) {
            for (const QString &n : names) {
                const auto it = column.constFind(n);
                if (it != column.constEnd() && *it < row.size() && !row[*it].isEmpty())
                    return row[*it].trimmed();
            }
            return QString();
        };
        for (qsizetype r = 1; r < parsed.rows.size(); ++r) {
            const QStringList &row = parsed.rows[r];
            if (row.size() == 1 && row.first().isEmpty())
                continue;  // an empty line
            profile.items.append({first_cell(row, csv_obis_columns()), first_cell(row, csv_description_columns())});
        }
        if (!profile.items.isEmpty() && !labels_something(profile)) {
            if (error)
                *error = known ? SL("%1 holds no billing profile entry: every OBIS code and description is empty.")
                                     .arg(QDir::toNativeSeparators(filepath))
                               : SL("%1 has no OBIS code or description column; its first line must name them "
                                    "(obis_code, parameter_description).")
                                     .arg(QDir::toNativeSeparators(filepath));
            return std::nullopt;
        }
        return profile;
    }
    return profile;
}

std::optional<QString> _get_preset_path(const QString &filename)
{
    const QDir base(QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath());
    const QString here = base.filePath(filename);
    if (QFileInfo::exists(here))
        return here;
    QDir parent = base;
    if (parent.cdUp()) {
        const QString above = parent.filePath(filename);
        if (QFileInfo::exists(above))
            return above;
    }
    return std::nullopt;
}

} // namespace dlms
} // namespace orlune
