#include "modbus/comm_failure.h"

namespace orlune {

CommFailureKind comm_failure_kind(const ModbusResult &result)
{
    // Held back at the loss: nothing went out for want of a link that
    // works, as with no link at all.
    if (result.held_back)
        return CommFailureKind::LinkEnded;
    switch (result.kind) {
    case ModbusResultKind::Timeout:
    case ModbusResultKind::Ok:
        return CommFailureKind::Silence;
    case ModbusResultKind::Exception:
    case ModbusResultKind::InvalidRequest:
        return CommFailureKind::Refusal;
    case ModbusResultKind::BadResponse:
    case ModbusResultKind::ShortReply:
        return CommFailureKind::InvalidAnswer;
    case ModbusResultKind::LinkFailure:
        return CommFailureKind::LinkEnded;
    }
    return CommFailureKind::Silence;
}

CommFailureKind write_outcome_kind(const ModbusResult &result)
{
    if (result.is_link_failure() && result.went_out)
        return CommFailureKind::Silence;
    return comm_failure_kind(result);
}

WriteOutcome write_outcome(const ModbusResult &result)
{
    if (result.is_ok())
        return WriteOutcome::Taken;
    if (result.held_back || result.kind == ModbusResultKind::InvalidRequest)
        return WriteOutcome::NotSent;
    if (result.may_have_been_taken())
        return WriteOutcome::MayHaveTaken;
    if (result.is_exception())
        return WriteOutcome::Refused;
    // A link that failed before the frame was written carried nothing.
    return WriteOutcome::NotSent;
}

WriteFailureKind write_failure_kind_of(const ModbusResult &result)
{
    switch (write_outcome(result)) {
    case WriteOutcome::Taken:
        return WriteFailureKind::Silence;
    case WriteOutcome::Refused:
        return WriteFailureKind::Refusal;
    case WriteOutcome::NotSent:
        return WriteFailureKind::NotSent;
    case WriteOutcome::MayHaveTaken:
        break;
    }
    if (result.is_link_failure())
        return WriteFailureKind::LinkEndedAfterSending;
    if (result.is_timeout())
        return WriteFailureKind::Silence;
    return WriteFailureKind::InvalidAnswer;
}

WriteOutcome write_outcome(WriteFailureKind kind)
{
    switch (kind) {
    case WriteFailureKind::Refusal:
        return WriteOutcome::Refused;
    case WriteFailureKind::Silence:
    case WriteFailureKind::LinkEndedAfterSending:
    case WriteFailureKind::InvalidAnswer:
        return WriteOutcome::MayHaveTaken;
    case WriteFailureKind::NotSent:
        return WriteOutcome::NotSent;
    }
    return WriteOutcome::MayHaveTaken;
}

WriteOutcome write_outcome(CommFailureKind kind)
{
    switch (kind) {
    case CommFailureKind::Refusal:
        return WriteOutcome::Refused;
    case CommFailureKind::Silence:
    case CommFailureKind::InvalidAnswer:
        return WriteOutcome::MayHaveTaken;
    case CommFailureKind::LinkEnded:
        return WriteOutcome::NotSent;
    }
    return WriteOutcome::MayHaveTaken;
}

} // namespace orlune
