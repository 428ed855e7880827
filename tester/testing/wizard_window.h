// The running wizard's dialog as the end-to-end tests look at it and click
// it: its controls read through the automation interface, the stage code of
// its hidden control 1007.
#pragma once

#include <string>

#include "platform/ui/automation.h"
#include "tester/wizard_dialog.h"

namespace mv::vetwiz::testing {

class WizardWindow {
  public:
    // Waits for the wizard's dialog; false when it did not come.
    bool wait(UINT timeout_ms) {
        dialog_ = ui::automation::wait_window(
            std::string(kCaption) + " (Ver. " + kVersionText + ")", timeout_ms);
        return dialog_ != 0;
    }
    HWND dialog() const { return dialog_; }
    ui::automation::ControlState control(int item) const {
        ui::automation::WindowState state;
        if (ui::automation::describe(dialog_, &state))
            for (const auto& c : state.controls)
                if (c.id == item) return c;
        return {};
    }
    std::string code() const { return control(id::kStageCode).text; }
    bool click(int item) const {
        return ui::automation::click(ui::automation::find_control(dialog_, item));
    }

  private:
    HWND dialog_ = 0;
};

}  // namespace mv::vetwiz::testing
