#include "core/json_read.h"

#include "core/scramble.h"

#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orlune {

namespace {

using Json = nlohmann::ordered_json;

// Builds the document from the parser's events. The library's own ways cost
// more than linear time on inputs any file or answer may hold: its depth
// callback rescans a container's parent each time the container ends (an
// array of many objects), and its builder inserts each key by searching the
// object's keys so far (an object of many keys). Here a key goes into the
// object through a hash index once the object has more than a few, a later
// duplicate replacing the earlier value in its place as the library does,
// and the nesting is counted as containers open, so the depth bound ends the
// read at the first container too many.
class BoundedDomBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    BoundedDomBuilder(Json &root, int max_depth) : _root(root), _max_depth(max_depth) {}

    bool too_deep() const { return _too_deep; }

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(Json(v)) != nullptr; }
    bool number_integer(number_integer_t v) { return put(Json(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t &) { return put(Json(v)) != nullptr; }
    bool string(string_t &v) { return put(Json(std::move(v))) != nullptr; }
    bool binary(binary_t &v) { return put(Json(v)) != nullptr; }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t &k)
    {
        Frame &f = _stack.back();
        Json::object_t &obj = f.value->get_ref<Json::object_t &>();
        if (const auto at = f.find(obj, k)) {
            _slot = &(obj.begin() + static_cast<std::ptrdiff_t>(*at))->second;
            return true;
        }
        if (f.index)
            f.index->emplace(k, obj.size());
        else if (obj.size() + 1 > Frame::SCAN_LIMIT)
            f.build_index(obj, k);
        // Appended past the map's own insert, which searches every key first.
        static_cast<Json::object_t::Container &>(obj).emplace_back(std::move(k), Json());
        _slot = &obj.back().second;
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &e)
    {
        throw e;
    }

private:
    struct Frame {
        // Objects up to this many keys are searched in place; larger ones
        // get a hash index.
        static constexpr std::size_t SCAN_LIMIT = 16;
        Json *value = nullptr;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;

        std::optional<std::size_t> find(const Json::object_t &obj, const std::string &k) const
        {
            if (index) {
                const auto it = index->find(k);
                return it == index->end() ? std::nullopt : std::optional<std::size_t>(it->second);
            }
            for (std::size_t i = 0; i < obj.size(); ++i)
                if ((obj.begin() + static_cast<std::ptrdiff_t>(i))->first == k)
                    return i;
            return std::nullopt;
        }
        // `k` is about to be appended at the end.
        void build_index(const Json::object_t &obj, const std::string &k)
        {
            index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            index->reserve(obj.size() * 2 + 2);
            for (std::size_t i = 0; i < obj.size(); ++i)
                index->emplace((obj.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
            index->emplace(k, obj.size());
        }
    };

    // Places a finished value where the document expects the next one and
    // returns where it now lives.
    Json *put(Json &&v)
    {
        if (_stack.empty()) {
            _root = std::move(v);
            return &_root;
        }
        Json *parent = _stack.back().value;
        if (parent->is_array()) {
            auto &arr = parent->get_ref<Json::array_t &>();
            arr.emplace_back(std::move(v));
            return &arr.back();
        }
        Json *slot = std::exchange(_slot, nullptr);
        *slot = std::move(v);
        return slot;
    }

    bool open(Json::value_t kind)
    {
        if (static_cast<int>(_stack.size()) >= _max_depth) {
            _too_deep = true;
            return false;
        }
        // A container never moves while it is open: its parent grows only
        // after it is closed.
        _stack.push_back(Frame{put(Json(kind)), nullptr});
        return true;
    }

    bool close()
    {
        _stack.pop_back();
        return true;
    }

    Json &_root;
    const int _max_depth;
    bool _too_deep = false;
    std::vector<Frame> _stack;
    Json *_slot = nullptr;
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
    Json root;
    BoundedDomBuilder builder(root, max_depth);
    try {
        const bool whole = Json::sax_parse(data.constData(), data.constData() + data.size(), &builder);
        if (builder.too_deep())
            return fail(SL("values are nested deeper than %1 levels").arg(max_depth));
        if (!whole)
            return fail(SL("it is not valid JSON"));
        return root;
    } catch (const Json::exception &e) {
        // A syntax error or a number too large for a double. The parser's text
        // leads with its own exception tag; the position and cause after it
        // are what a person can act on.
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
        const QString copy = path + (i == 0 ? SL(".bad") : SL(".%1.bad").arg(i));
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
