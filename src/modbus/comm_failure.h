#pragma once
// What a failed request tells of the link, as one kind that travels with the
// report of the failure from the worker that heard it to the panel and the
// main window, so the count of silences, the words shown and the reconnect
// all decide from the same fact instead of each reading the link anew.
//
// A result's kind is derived in one place, comm_failure_kind(); a worker
// that judges an answer unusable itself (too few values for what it needs,
// a flag missing) reports CommFailureKind::InvalidAnswer.

#include "modbus/modbus_result.h"

namespace orlune {

enum class CommFailureKind {
    // No answer in time: the module may be gone, the link may be broken.
    Silence,
    // The read was turned down: the module answered with an exception reply
    // (or the client refused the request before it went out, which no module
    // would take either). The link works; re-opening it changes nothing.
    Refusal,
    // The module answered, but its answer cannot be used: corrupt, for
    // another function, unit or transaction, with the wrong number of
    // values, or too short for what the reader needs. The link works.
    InvalidAnswer,
    // There is no link: not connected, closed, a socket or port error.
    LinkEnded,
};

// Which request a failure report answers. The window's reading of a report
// depends on it: a refusal of the poll is kept up until the engineer acts,
// a refusal of a write says nothing of the next poll, so it is worded as
// that write's and never counted towards a refusal of the poll.
enum class FailedRequest {
    // The panel's poll, and the reads its rules report like the poll's.
    Poll,
    // A write the engineer sent (a switch, a set-point, a mode).
    Write,
};

// The kind of a result that is not ok. Timeout: a silence; Exception and
// InvalidRequest: a refusal; BadResponse and ShortReply (a short reply
// taken as a failure): an invalid answer; LinkFailure, and a request held
// back at the loss (ModbusResult::held_back): the link ended.
// An ok result reads as a silence (there is no failure to name).
CommFailureKind comm_failure_kind(const ModbusResult &result);

// What a write's failed result tells of whether it went in: as
// comm_failure_kind(), but a link that ended after the request went out on
// it (ModbusResult::went_out) is a silence: no answer came, and the module
// may have taken the write.
CommFailureKind write_outcome_kind(const ModbusResult &result);

// What a write that did not go through leaves, judged once for every path
// that words it (see write_failure_text in panels/common/panel_helpers.h):
enum class WriteOutcome {
    // It went through: the module answered it in good order.
    Taken,
    // The module answered with an exception reply: it took nothing.
    Refused,
    // It went out and drew no answer that can be trusted (none in time, one
    // that is not valid, a link that ended after the frame was written):
    // the module may hold the value all the same.
    MayHaveTaken,
    // It never went out: held back at the loss, no link, or turned down by
    // the client before sending.
    NotSent,
};

// The judgement of a write's own result.
WriteOutcome write_outcome(const ModbusResult &result);

// What a write that did not go through drew, in the detail its words need,
// for a worker that words it after the result is gone (a retried write, a
// run of writes): write_outcome_kind() folds a link that ended after the
// frame went out into a silence, which is right for the link's count but
// not for the words, which say what happened.
enum class WriteFailureKind {
    // It went out and no answer came in time.
    Silence,
    // It went out, then the link ended before an answer came.
    LinkEndedAfterSending,
    // It went out and the module answered with what cannot be used.
    InvalidAnswer,
    // The module answered with an exception reply, or the value was refused
    // before sending as one no register takes.
    Refusal,
    // It never went out: held back at the loss, no link, or turned down by
    // the client before sending.
    NotSent,
};

// The kind of a write's failed result (an ok result reads as a silence).
WriteFailureKind write_failure_kind_of(const ModbusResult &result);
// The judgement of a write from its kind, as write_outcome(result) gives it.
WriteOutcome write_outcome(WriteFailureKind kind);
// The same from the kind a worker's report carries across threads (as
// write_outcome_kind() gives it, so a link that ended after sending is a
// silence): Refusal is refused, Silence and InvalidAnswer may have been
// taken, LinkEnded was not sent.
WriteOutcome write_outcome(CommFailureKind kind);

// The module answered the request, only not with what was asked: the link
// itself is not in question.
constexpr bool module_answered(CommFailureKind kind)
{
    return kind == CommFailureKind::Refusal || kind == CommFailureKind::InvalidAnswer;
}

} // namespace orlune
