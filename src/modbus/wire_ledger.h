#pragma once
// The order in which the requests of one link ended on the wire, and whether
// the module answered each. Whoever lets the link's requests through one at a
// time (the host's counting client) records each as it ends, so every thread
// that later hears of an outcome (a worker's report waits in a queue while the
// window thread is inside a request of its own) can judge it in its place on
// the wire rather than in the order the reports arrive.
//
// Thread-safe. Numbers start at 1 and go up by one per request; only the
// latest MAX_KEPT are remembered.

#include <QtGlobal>

#include <deque>
#include <mutex>
#include <optional>

namespace orlune {

class WireLedger {
public:
    // One request ended: `answered` when the module answered it in any way
    // (values, a refusal, an answer that cannot be used), false for a
    // time-out or a link that failed. Returns the request's number.
    quint64 record(bool answered);

    // The newest number recorded (0: none yet).
    quint64 newest() const;
    // Requests in a row that went unanswered up to and including `seq`,
    // counting only requests after `floor` (0 when `seq` was answered);
    // nullopt when `seq` is 0, not recorded yet, or no longer kept.
    std::optional<int> run_ending_at(quint64 seq, quint64 floor = 0) const;
    // The same for the newest request (0 when there is none).
    int run_now(quint64 floor = 0) const;
    // Whether some request after `seq` was answered.
    bool answered_after(quint64 seq) const;

    static constexpr int MAX_KEPT = 1024;

    // ---- what the calling thread knows of the order
    //
    // The number of the latest request that ended in this thread (0: none),
    // set by whoever numbers it. A thread that tells the outcome of its own
    // request just made, without the result at hand, finds its place here.
    static quint64 last_ended_here();
    static void note_ended_here(quint64 seq);
    // While a report of another thread's (a worker's result, queued to this
    // one) is being heard, this thread's own latest request is not the one
    // the report tells of.
    class HearingReport {
    public:
        HearingReport();
        ~HearingReport();
        HearingReport(const HearingReport &) = delete;
        HearingReport &operator=(const HearingReport &) = delete;
    };
    static bool hearing_report();

private:
    struct Entry {
        quint64 seq;
        int run;  // unanswered in a row ending here
    };
    std::optional<int> _run_at(quint64 seq, quint64 floor) const;

    mutable std::mutex _mutex;
    quint64 _next = 1;
    std::deque<Entry> _entries;
    quint64 _last_answered = 0;
};

} // namespace orlune
