// Times the bounded JSON reader against the library's plain parse on inputs
// of about 1 MB that once cost it quadratic time: an array of small records,
// an array of empty objects, and one object of many keys. Prints the best of
// a few runs of each. Run: make bench  (or build/bench/bench_json_read [MB]).

#include "core/json_read.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace orlune;

namespace {

constexpr int RUNS = 5;

QByteArray records(qint64 bytes)
{
    std::string s = "[";
    for (int i = 0; qint64(s.size()) < bytes; ++i)
        s += "{\"row\": " + std::to_string(i) + ", \"label\": \"channel " + std::to_string(i)
            + "\", \"enabled\": true, \"scale\": 0.25},";
    s.back() = ']';
    return QByteArray::fromStdString(s);
}

QByteArray empty_objects(qint64 bytes)
{
    QByteArray s = "[";
    while (s.size() < bytes)
        s += "{},";
    s.back() = ']';
    return s;
}

QByteArray many_keys(qint64 bytes)
{
    std::string s = "{";
    for (int i = 0; qint64(s.size()) < bytes; ++i)
        s += "\"key " + std::to_string(i) + "\": " + std::to_string(i) + ",";
    s.back() = '}';
    return QByteArray::fromStdString(s);
}

// Best of RUNS, in seconds; negative when a run failed.
double best_of(const std::function<bool()> &run)
{
    double best = 1e9;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer t;
        t.start();
        if (!run())
            return -1;
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

template <class Json>
bool plain(const QByteArray &data)
{
    return !Json::parse(data.constData(), data.constData() + data.size()).is_discarded();
}

bool bounded(const QByteArray &data)
{
    QString why;
    const bool ok = parse_json_bounded(data, &why).has_value();
    if (!ok)
        std::fprintf(stderr, "refused: %s\n", qPrintable(why));
    return ok;
}

void row(const char *name, const QByteArray &data, double plain_s, const char *plain_name)
{
    const double bounded_s = best_of([&] { return bounded(data); });
    std::printf("%-26s %8.0f KB   bounded %8.4f s   %s %8.4f s   ratio %5.2f\n", name, data.size() / 1024.0,
                bounded_s, plain_name, plain_s, plain_s > 0 ? bounded_s / plain_s : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    const double mb = argc > 1 ? std::atof(argv[1]) : 1.0;
    const qint64 bytes = qint64(mb * 1024 * 1024);
    std::printf("bounded reader (depth bound %d) against the plain parse, best of %d runs\n", JSON_MAX_NESTING, RUNS);

    const QByteArray recs = records(bytes);
    row("array of small records", recs, best_of([&] { return plain<nlohmann::ordered_json>(recs); }), "plain");
    const QByteArray empties = empty_objects(bytes);
    row("array of empty objects", empties, best_of([&] { return plain<nlohmann::ordered_json>(empties); }), "plain");
    // The plain ordered parse searches an object's keys on every insert, so
    // its time grows with the square of the key count; the sorted-map parse
    // is the linear reference here.
    const QByteArray keys = many_keys(bytes);
    row("object of many keys", keys, best_of([&] { return plain<nlohmann::json>(keys); }), "sorted");
    return 0;
}
