// The settings and information dialogs and the message boxes of the hidden
// application: the set-up dialog (selectors 1 and 3), the volume and gain
// dialog (2), the About box, the questions and warnings.
//
// The dialogs are not built in this build: opening one logs that it is not
// available and answers 0 (as a cancelled dialog), and a question takes its
// safe answer (no). The set-up dialog still ends an installer's one-time run
// (the end-after-setup mark) when it closes. message_box() is a real message
// box of the session's user interface, titled "Mervanto".
#pragma once

#include <string>

#include "hidden/settings/app_state.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class Dialogs {
  public:
    explicit Dialogs(AppState& state) : state_(state) {}

    LRESULT open(DWORD selector);
    void about(int template_id);
    void refresh_volume_dialog() {}
    void close_volume_dialog() {}
    bool volume_dialog_open() const { return false; }
    // A warning box titled "Mervanto".
    void warning(const std::string& text);
    // A message box titled "Mervanto" of the type given (MB_OK, MB_YESNO
    // and their icons); the id of the button chosen.
    int message_box(const std::string& text, UINT type);
    // A yes/no question; true for yes.
    bool ask_yes_no(const std::string& text);
    void information(const std::string& text);

  private:
    AppState& state_;
};

}  // namespace mv::hidden
