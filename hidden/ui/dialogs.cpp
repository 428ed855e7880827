#include "hidden/ui/dialogs.h"

#include "common/wm_user2_codes.h"
#include "hidden/log/hide_log.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"

namespace mv::hidden {

LRESULT Dialogs::open(DWORD selector) {
    hide_log("!*** Dialog %lu is not available ***", static_cast<unsigned long>(selector));
    const bool setup = selector == wm_user2::kDialogSetup || selector == wm_user2::kDialogDetection;
    if (setup && state_.end_after_setup) PostQuitMessage(0);
    return 0;
}

void Dialogs::about(int template_id) {
    hide_log(" About box %d", template_id);
}

void Dialogs::warning(const std::string& text) {
    hide_log("!%s", text.c_str());
}

int Dialogs::message_box(const std::string& text, UINT type) {
    return MessageBox(state_.window, text.c_str(), "Mervanto", type);
}

bool Dialogs::ask_yes_no(const std::string& text) {
    hide_log("!%s (no)", text.c_str());
    return false;
}

void Dialogs::information(const std::string& text) {
    hide_log(" %s", text.c_str());
}

}  // namespace mv::hidden
