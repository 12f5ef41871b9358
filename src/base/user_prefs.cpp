#include "base/user_prefs.h"

#include "base/constants.h"
#include "base/pref_keys.h"
#include "core/coerce.h"
#include "core/json_read.h"
#include "core/scramble.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace orlune {

namespace {

void print_line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString prefs_file_name() { return SL("user_prefs.json"); }
QString legacy_file_name() { return SL("settings.json"); }

constexpr qint64 USER_PREFS_MAX_BYTES = 1024 * 1024;

// Unlike stored_int_or, a value out of range is not held to the nearer bound:
// the loader puts the default in its place.
std::int64_t repaired_number(const UserPrefs &prefs, const QString &key, int fallback, int lo, int hi)
{
    const auto v = stored_int(prefs, key);
    if (!v || *v < lo || *v > hi)
        return fallback;
    return *v;
}

} // namespace

std::optional<std::int64_t> stored_int(const UserPrefs &prefs, const QString &key)
{
    const std::string name = prefkey::k(key);
    if (!prefs.is_object() || !prefs.contains(name))
        return std::nullopt;
    return loose_int(prefs.at(name));
}

int stored_int_or(const UserPrefs &prefs, const QString &key, int fallback, int lo, int hi)
{
    const auto v = stored_int(prefs, key);
    return v ? static_cast<int>(std::clamp<std::int64_t>(*v, lo, hi)) : fallback;
}

bool stored_flag(const UserPrefs &prefs, const QString &key)
{
    const std::string name = prefkey::k(key);
    return prefs.is_object() && prefs.contains(name) && loose_flag(prefs.at(name));
}

void apply_application_identity()
{
    if (QCoreApplication::organizationName() != COMPANY_NAME())
        QCoreApplication::setOrganizationName(COMPANY_NAME());
    if (QCoreApplication::applicationName() != APP_NAME())
        QCoreApplication::setApplicationName(APP_NAME());
    if (QCoreApplication::applicationVersion() != APP_VERSION())
        QCoreApplication::setApplicationVersion(APP_VERSION());
}

QString get_config_file()
{
    apply_application_identity();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return QString();
    return QDir(dir).filePath(prefs_file_name());
}

QString get_legacy_config_file()
{
    const QString current = get_config_file();
    if (current.isEmpty())
        return QString();
    return QFileInfo(current).dir().filePath(legacy_file_name());
}

void repair_user_prefs(UserPrefs &prefs)
{
    using namespace prefs_defaults;
    const auto poll = repaired_number(prefs, prefkey::poll_ms(), POLL_MS, POLL_MS_MIN, POLL_MS_MAX);
    const auto timeout = repaired_number(prefs, prefkey::timeout_ms(), TIMEOUT_MS, TIMEOUT_MS_MIN, TIMEOUT_MS_MAX);
    const auto gap = repaired_number(prefs, prefkey::min_gap_ms(), MIN_GAP_MS, MIN_GAP_MS_MIN, MIN_GAP_MS_MAX);
    const std::string keep_key = prefkey::keep_panel_connected().toStdString();
    const bool keep = prefs.contains(keep_key) ? loose_flag(prefs.at(keep_key)) : KEEP_PANEL_CONNECTED;

    // operator[] keeps a present key in place and appends an absent one.
    prefs[prefkey::poll_ms().toStdString()] = poll;
    prefs[prefkey::timeout_ms().toStdString()] = timeout;
    prefs[prefkey::min_gap_ms().toStdString()] = gap;
    prefs[keep_key] = keep;
}

UserPrefs load_user_prefs()
{
    QString path = get_config_file();
    if (path.isEmpty())
        return UserPrefs::object();
    const QString legacy = get_legacy_config_file();
    bool migrate = false;
    if (!QFileInfo::exists(path) && QFileInfo::exists(legacy)) {
        path = legacy;
        migrate = true;
    }
    if (!QFileInfo::exists(path))
        return UserPrefs::object();

    UserPrefs prefs;
    try {
        // A preference record is a flat object with a few small values.
        QString why;
        auto parsed = read_json_file(path, USER_PREFS_MAX_BYTES, &why);
        if (!parsed)
            throw std::runtime_error(why.toStdString());
        prefs = std::move(*parsed);
        // Only an object can carry the keys the window reads; anything else is
        // as unreadable as a broken file and is not migrated.
        if (!prefs.is_object())
            throw std::runtime_error(SL("the file does not hold a JSON object").toStdString());
    } catch (const std::exception &e) {
        print_line(SL("Could not read user preferences:") + QLatin1Char(' ') + QString::fromUtf8(e.what()));
        return UserPrefs::object();
    }

    repair_user_prefs(prefs);
    if (migrate)
        save_user_prefs(prefs);
    return prefs;
}

QByteArray serialize_user_prefs(const UserPrefs &prefs)
{
    const std::string text = prefs.dump(2, ' ', true);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void save_user_prefs(const UserPrefs &prefs)
{
    try {
        const QString path = get_config_file();
        if (path.isEmpty())
            throw std::runtime_error(SL("no configuration directory").toStdString());
        const QByteArray data = serialize_user_prefs(prefs);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        if (file.write(data) != data.size()) {
            const QString why = file.errorString();
            file.cancelWriting();
            throw std::runtime_error(why.toStdString());
        }
        if (!file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        print_line(SL("User preferences saved:") + QLatin1Char(' ') + path);
    } catch (const std::exception &e) {
        print_line(SL("Could not save user preferences:") + QLatin1Char(' ') + QString::fromUtf8(e.what()));
    } catch (...) {
        print_line(SL("Could not save user preferences:") + QLatin1Char(' ') + SL("unknown error"));
    }
}

} // namespace orlune
