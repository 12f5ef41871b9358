/*
 * Keeps a thread's marks on its own requests in thread_local variables, so threads need no lock
 * and do not see each other's scopes. Constructors link or count a scope in and destructors undo
 * it, so scopes must end on their own thread, in reverse order.
 */
#include "modbus/send_condition.h"

#include "modbus/wire_ledger.h"

#include <utility>

namespace orlune {

namespace {
thread_local SendCondition *t_innermost = nullptr;
thread_local bool t_last_held = false;
thread_local int t_asked = 0;
thread_local int t_passed_over = 0;
} // namespace

SendCondition::SendCondition(StillWanted still_wanted) : _still_wanted(std::move(still_wanted)), _outer(t_innermost)
{
    t_innermost = this;
}

SendCondition::~SendCondition() { t_innermost = _outer; }

bool SendCondition::still_wanted_here()
{
    // From inner to outer, the first refusal decides; after a throw the walk goes on, and an outer
    // scope may still refuse.
    for (const SendCondition *scope = t_innermost; scope; scope = scope->_outer) {
        if (!scope->_still_wanted)
            continue;
        try {
            if (!scope->_still_wanted())
                return false;
        } catch (...) {
        }
    }
    return true;
}

bool SendCondition::last_held_here() { return t_last_held; }
void SendCondition::note_held_here(bool held) { t_last_held = held; }

// A count, not a flag: when the inner of two marks ends, 2 drops to 1 and here() stays true.
AskedRequest::AskedRequest() { ++t_asked; }
AskedRequest::~AskedRequest() { --t_asked; }
bool AskedRequest::here() { return t_asked > 0; }

PassedOverSilence::PassedOverSilence() { ++t_passed_over; }
PassedOverSilence::~PassedOverSilence() { --t_passed_over; }
bool PassedOverSilence::here() { return t_passed_over > 0; }

RequestScopesAside::RequestScopesAside()
    : _innermost(t_innermost), _asked(t_asked), _passed_over(t_passed_over), _last_held(t_last_held),
      _last_ended(WireLedger::last_ended_here())
{
    // The last-held note is not cleared, only put back at the end.
    t_innermost = nullptr;
    t_asked = 0;
    t_passed_over = 0;
}

RequestScopesAside::~RequestScopesAside()
{
    t_innermost = _innermost;
    t_asked = _asked;
    t_passed_over = _passed_over;
    t_last_held = _last_held;
    WireLedger::note_ended_here(_last_ended);
}

} // namespace orlune
