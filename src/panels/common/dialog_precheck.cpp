#include "panels/common/dialog_precheck.h"

#include "core/message_box.h"
#include "core/scramble.h"

namespace orlune {

DialogPrecheckTexts module_dialog_precheck_texts()
{
    return {SL("Not connected"), SL("No module is connected. Connect to the module first."), SL("Communication lost"),
            SL("Communication with the module is down. Wait until it is back, then try again.")};
}

bool dialog_precheck(QWidget *parent, bool connected, bool link_down, const DialogPrecheckTexts &texts)
{
    if (!connected) {
        message_box::warning(parent, texts.not_connected_title, texts.not_connected_text);
        return false;
    }
    if (link_down) {
        message_box::critical(parent, texts.link_down_title, texts.link_down_text);
        return false;
    }
    return true;
}

} // namespace orlune
