#include "modbus/send_condition.h"

#include <utility>

namespace orlune {

namespace {
thread_local SendCondition *t_innermost = nullptr;
} // namespace

SendCondition::SendCondition(StillWanted still_wanted) : _still_wanted(std::move(still_wanted)), _outer(t_innermost)
{
    t_innermost = this;
}

SendCondition::~SendCondition() { t_innermost = _outer; }

bool SendCondition::still_wanted_here()
{
    if (!t_innermost || !t_innermost->_still_wanted)
        return true;
    try {
        return t_innermost->_still_wanted();
    } catch (...) {
        return true;
    }
}

} // namespace orlune
