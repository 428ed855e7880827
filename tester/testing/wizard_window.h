// The running wizard's dialog as the end-to-end tests look at it and click
// it: its controls read through the automation interface, the stage code of
// its hidden control 1007.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/paths/win_paths.h"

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

// The sound bytes in the wizard's recording file so far: its "T_W" file in
// the temporary folder, as the hidden application writes it, less the
// 44-byte header.
inline std::uintmax_t recording_bytes() {
    char folder[MAX_PATH + 1] = {};
    std::string host;
    if (!GetTempPath(sizeof folder, folder) || !platform::to_host_path(folder, &host)) return 0;
    std::error_code error;
    std::uintmax_t most = 0;
    for (const auto& f : std::filesystem::directory_iterator(host, error)) {
        const std::uintmax_t size = f.file_size(error);
        if (!error && f.path().filename().string().rfind("T_W", 0) == 0 && size > 44)
            most = std::max(most, size - 44);
    }
    return most;
}

}  // namespace mv::vetwiz::testing
