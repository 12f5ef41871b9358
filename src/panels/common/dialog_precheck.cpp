#include "panels/common/dialog_precheck.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/latched_table_dialog.h"

namespace orlune {

DialogPrecheckTexts module_dialog_precheck_texts()
{
    return {SL("Not connected"), SL("No module is connected. Connect to the module first."), SL("Communication lost"),
            SL("Communication with the module is down. Wait until it is back, then try again.")};
}

DialogPrecheckTexts channel_dialog_precheck_texts()
{
    return {channel_dialog::warning_title(), channel_dialog::no_module_text(), channel_dialog::link_down_title(),
            channel_dialog::link_down_text()};
}

DialogPrecheckTexts output_dialog_precheck_texts()
{
    return {SL("Not connected"), SL("Connect to the module before opening this dialog."), SL("Communication lost"),
            SL("The module does not answer; refresh the connection first.")};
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
