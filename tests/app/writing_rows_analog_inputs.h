#pragma once
// The rows of test_refused_reads_writing_dialogs for the analog inputs modules' dialogs.

#include "writing_dialog_rig.h"

#include <utility>
#include <vector>

namespace orlune::test::refused {

inline std::vector<std::pair<QString, WritingRow>> analog_inputs_writing_rows()
{
    std::vector<std::pair<QString, WritingRow>> rows;
    return rows;
}

} // namespace orlune::test::refused
