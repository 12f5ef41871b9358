#include "core/json_read.h"

#include "core/scramble.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace orlune {

namespace {

// Thrown out of the parser callback; caught below and turned into text.
struct TooDeep : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

QString byte_size_text(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return SL("%1 MB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return SL("%1 KB").arg(bytes / 1024);
    return SL("%1 bytes").arg(bytes);
}

std::optional<nlohmann::ordered_json> parse_json_bounded(const QByteArray &data, QString *why, qint64 max_bytes,
                                                         int max_depth)
{
    auto fail = [&](const QString &reason) -> std::optional<nlohmann::ordered_json> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (max_bytes > 0 && data.size() > max_bytes)
        return fail(SL("it is larger than %1").arg(byte_size_text(max_bytes)));
    using Json = nlohmann::ordered_json;
    const Json::parser_callback_t limit = [max_depth](int depth, Json::parse_event_t event, Json &) {
        // `depth` counts the containers already open around this one.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= max_depth)
            throw TooDeep("nested");
        return true;
    };
    try {
        return Json::parse(data.constData(), data.constData() + data.size(), limit);
    } catch (const TooDeep &) {
        return fail(SL("values are nested deeper than %1 levels").arg(max_depth));
    } catch (const Json::parse_error &e) {
        // The parser's text leads with its own exception tag; the position and
        // cause after it are what a person can act on.
        QString text = QString::fromUtf8(e.what());
        const int cut = text.indexOf(SL("] "));
        if (text.startsWith(QLatin1Char('[')) && cut > 0)
            text = text.mid(cut + 2);
        return fail(SL("it is not valid JSON (%1)").arg(text));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

std::optional<nlohmann::ordered_json> read_json_file(const QString &path, qint64 max_bytes, QString *why,
                                                     int max_depth)
{
    auto fail = [&](const QString &reason) -> std::optional<nlohmann::ordered_json> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // The size on disk decides before a byte is read, so a huge file costs
    // nothing; reading one byte past the bound catches a file that grew.
    if (max_bytes > 0 && file.size() > max_bytes)
        return fail(SL("it is larger than %1").arg(byte_size_text(max_bytes)));
    const QByteArray data = max_bytes > 0 ? file.read(max_bytes + 1) : file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return parse_json_bounded(data, why, max_bytes, max_depth);
}

namespace {

// Whether two files hold the same bytes; files too large to compare cheaply
// count as different.
bool same_bytes(const QString &a, const QString &b)
{
    constexpr qint64 COMPARE_LIMIT = 8 * 1024 * 1024;
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || fa.size() > COMPARE_LIMIT)
        return false;
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.readAll() == fb.readAll();
}

} // namespace

QString keep_damaged_copy(const QString &path)
{
    for (int i = 0; i < 100; ++i) {
        const QString copy = i == 0 ? path + SL(".bad") : SL("%1.%2.bad").arg(path).arg(i);
        if (QFileInfo::exists(copy)) {
            if (same_bytes(path, copy))
                return copy;   // already kept (a second start before the file was replaced)
            continue;          // an earlier damaged file stays as it was kept
        }
        return QFile::copy(path, copy) ? copy : QString();
    }
    return QString();
}

} // namespace orlune
