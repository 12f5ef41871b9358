#include "modbus/send_condition.h"

#include <utility>

namespace orlune {

namespace {
thread_local SendCondition *t_innermost = nullptr;
thread_local bool t_last_held = false;
thread_local int t_asked = 0;
} // namespace

SendCondition::SendCondition(StillWanted still_wanted) : _still_wanted(std::move(still_wanted)), _outer(t_innermost)
{
    t_innermost = this;
}

SendCondition::~SendCondition() { t_innermost = _outer; }

bool SendCondition::still_wanted_here()
{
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

AskedRequest::AskedRequest() { ++t_asked; }
AskedRequest::~AskedRequest() { --t_asked; }
bool AskedRequest::here() { return t_asked > 0; }

} // namespace orlune
