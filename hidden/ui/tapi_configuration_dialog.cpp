// The TAPI driver configuration dialog (template 157): the line-monitoring
// thresholds and the caller-ID generation settings.
#include <algorithm>
#include <cstdio>

#include "common/device_command_codes.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/dialog_templates.h"
#include "hidden/ui/dialogs.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/dialog.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

using namespace control_id;

// The largest LONG, so clamping to it leaves a field open upwards.
constexpr LONG kNoLimit = 0x7FFFFFFF;

// The numeric fields, their spins, settings and limits.
struct NumericField {
    int edit;
    int spin;
    Setting setting;
    LONG low;
    LONG high;
};
// A row here is enough for a field to be loaded, stepped, clamped and saved; sending it to the
// device is chosen by edit control in apply_tapi.
constexpr NumericField kFields[] = {
    {kSilence, kSilenceSpin, Setting::ThresholdSilenceMonitoring, 0, kNoLimit},
    {kTone, kToneSpin, Setting::ThresholdToneMonitoring, 0, kNoLimit},
    {kVoice, kVoiceSpin, Setting::ThresholdVoiceDetection, 0, 127},
    {kCallerIdLevel, kCallerIdLevelSpin, Setting::ThresholdCallerIdGeneration, 0, 32000},
};

// The check boxes and their settings.
struct CheckField {
    int box;
    Setting setting;
};
// These boxes are only saved; apply_tapi sends nothing to the device for them.
constexpr CheckField kChecks[] = {
    {kCallerIdWithRing, Setting::GenerateCallerIdWithRing},
    {kVmwWithRing, Setting::GenerateVmwWithRing},
    {kHeadsetSwitching, Setting::DefaultHeadsetSwitching},
};

constexpr LONG kThresholdKindTone = 0;
constexpr LONG kThresholdKindSilence = 1;

// Null before WM_INITDIALOG has stored the object, in which case the procedure leaves the message
// unhandled.
Dialogs* dialogs_of(HWND dialog) {
    return reinterpret_cast<Dialogs*>(GetWindowLongPtr(dialog, DWLP_USER));
}

// Null for an id that is not one of the spins, which lets the notification handler ignore other
// controls.
const NumericField* field_of_spin(int spin) {
    for (const NumericField& f : kFields)
        if (f.spin == spin) return &f;
    return nullptr;
}

// A field that reads as a number, clamped to its limits.
bool read_field(HWND dialog, const NumericField& f, LONG* value) {
    // Read as signed, so "-5" is a number and clamps to 0, and 200 in the voice field becomes 127.
    // An empty or non-numeric field returns false and leaves the output untouched.
    BOOL ok = FALSE;
    const LONG v = static_cast<LONG>(GetDlgItemInt(dialog, f.edit, &ok, TRUE));
    if (!ok) return false;
    *value = std::clamp(v, f.low, f.high);
    return true;
}

}  // namespace

// Returns 0 when no new dialog is opened: the device is disabled, the dialog is already up (it is
// brought to the front) or the machine key cannot be written. Otherwise it blocks until the dialog
// closes and returns IDOK or IDCANCEL.
LRESULT Dialogs::tapi_configuration() {
    if (!state_.device_enabled) return 0;
    if (tapi_) {
        SetForegroundWindow(tapi_);
        return 0;
    }
    // Asked before opening, so the user learns of missing rights before editing anything.
    if (!machine_key_writable()) {
        privileges_message();
        return 0;
    }
    return DialogBoxParam(instance_, MAKEINTRESOURCE(dialog_id::kTapiConfiguration), state_.window,
                          &Dialogs::tapi_configuration_proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR Dialogs::tapi_configuration_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lparam));
    Dialogs* self = dialogs_of(dialog);
    return self ? self->on_tapi_message(dialog, msg, wparam, lparam) : FALSE;
}

void Dialogs::init_tapi(HWND dialog) {
    // Recorded here because DialogBoxParam does not return until the dialog closes; a second
    // request in the meantime finds the window through this handle.
    tapi_ = dialog;
    char caption[64];
    std::snprintf(caption, sizeof caption, "Mervanto TAPI driver (%d.%.02d.%.02d):", 1, 8, 82);
    SetWindowText(dialog, caption);
    for (const NumericField& f : kFields) {
        // The stored value is shown as it is; the limits are applied only on a spin step or on
        // Apply.
        SetDlgItemInt(dialog, f.edit, read_setting(f.setting), FALSE);
        SendDlgItemMessage(dialog, f.spin, UDM_SETBUDDY,
                           static_cast<WPARAM>(GetDlgItem(dialog, f.edit)), 0);
    }
    // Kept out of kChecks because apply_tapi also sends this one to the device.
    CheckDlgButton(
        dialog, kCallWaitingCallerId,
        read_setting(Setting::EnableCallerIdOnCallWaiting) ? BST_CHECKED : BST_UNCHECKED);
    // Clears every button from kSdmf to kMdmf and checks one, so the ids between the two must
    // belong to this group.
    CheckRadioButton(dialog, kSdmf, kMdmf,
                     read_setting(Setting::GenerateCallerIdAsMdmf) ? kMdmf : kSdmf);
    for (const CheckField& c : kChecks)
        CheckDlgButton(dialog, c.box, read_setting(c.setting) ? BST_CHECKED : BST_UNCHECKED);
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    SetFocus(dialog);
}

// Apply and OK: what reads as a number is saved (clamped) and sent.
void Dialogs::apply_tapi(HWND dialog) {
    for (const NumericField& f : kFields) {
        LONG value = 0;
        // A field that does not read as a number keeps its old setting, while the remaining fields
        // are still applied.
        if (!read_field(dialog, f, &value)) continue;
        // Shows the user the value really saved: 40000 typed as the caller-ID level turns into
        // 32000.
        SetDlgItemInt(dialog, f.edit, static_cast<UINT>(value), FALSE);
        write_setting(f.setting, static_cast<DWORD>(value));
        const auto threshold = [&](LONG kind, const char* line) {
            // The line is logged only when the driver hook exists and returns 0 or more; the
            // setting has been saved in either case.
            if (ctx_ && ctx_->set_threshold && ctx_->set_threshold(kind, value) >= 0)
                hide_log(line, static_cast<int>(value));
        };
        // Silence and tone go through the threshold hook and voice through a device command. The
        // caller-ID level matches none of these and is only saved.
        if (f.edit == kSilence)
            threshold(kThresholdKindSilence, " *** Set slience threshold to %d ***");
        else if (f.edit == kTone)
            threshold(kThresholdKindTone, " *** Set tone threshold to %d ***");
        else if (f.edit == kVoice)
            send(device_command::kVoiceThreshold, static_cast<DWORD>(value));
    }
    const DWORD call_waiting = IsDlgButtonChecked(dialog, kCallWaitingCallerId) == BST_CHECKED;
    write_setting(Setting::EnableCallerIdOnCallWaiting, call_waiting);
    send(device_command::kCallWaitingCallerId, call_waiting);
    // Saved as 1 unless the SDMF button is checked, so MDMF is also the outcome if neither button
    // is.
    write_setting(Setting::GenerateCallerIdAsMdmf,
                  IsDlgButtonChecked(dialog, kSdmf) == BST_CHECKED ? 0 : 1);
    for (const CheckField& c : kChecks)
        write_setting(c.setting, IsDlgButtonChecked(dialog, c.box) == BST_CHECKED ? 1 : 0);
}

INT_PTR Dialogs::on_tapi_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_INITDIALOG:
            init_tapi(dialog);
            return TRUE;
        case WM_NOTIFY: {
            const auto* nm = reinterpret_cast<const NMUPDOWN*>(lparam);
            const NumericField* f = nm ? field_of_spin(static_cast<int>(nm->hdr.idFrom)) : nullptr;
            // Only the position change of a known spin is handled; other notifications are left to
            // the default handling.
            if (!f || nm->hdr.code != UDN_DELTAPOS) return FALSE;
            // One step against the arrow's delta, clamped to the limits.
            BOOL ok = FALSE;
            const LONG v = static_cast<LONG>(GetDlgItemInt(dialog, f->edit, &ok, TRUE));
            // A delta of 1 takes 15 to 14 and a delta of -1 takes it to 16; in the voice field 127
            // stays at 127. Text that is not a number counts as 0.
            const LONG next = std::clamp(static_cast<LONG>(static_cast<long long>(v) - nm->iDelta),
                                         f->low, f->high);
            SetDlgItemInt(dialog, f->edit, static_cast<UINT>(next), FALSE);
            // TRUE from a dialog procedure only says that the message was handled; the answer to
            // the notification itself has to go through DWLP_MSGRESULT.
            SetWindowLongPtr(dialog, DWLP_MSGRESULT, 1);  // the spin keeps its own position
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(static_cast<DWORD>(wparam))) {
                case kApply:
                    apply_tapi(dialog);
                    return TRUE;
                case IDOK:
                    apply_tapi(dialog);
                    EndDialog(dialog, IDOK);
                    // Cleared on both ways out; otherwise the next request would try to raise a
                    // closed window instead of opening a new one.
                    tapi_ = 0;
                    return TRUE;
                // Drops only the edits made since the last Apply; what that saved and sent stays
                // in force.
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    tapi_ = 0;
                    return TRUE;
                // Both default buttons change only the controls; nothing is saved or sent until
                // Apply or OK.
                case kThresholdDefaults:
                    SetDlgItemInt(dialog, kSilence, 999, FALSE);
                    SetDlgItemInt(dialog, kTone, 9999, FALSE);
                    SetDlgItemInt(dialog, kVoice, 15, FALSE);
                    return TRUE;
                // The call-waiting and headset boxes are not part of these defaults and keep their
                // state.
                case kCallerIdDefaults:
                    SetDlgItemInt(dialog, kCallerIdLevel, 16000, FALSE);
                    CheckRadioButton(dialog, kSdmf, kMdmf, kSdmf);
                    CheckDlgButton(dialog, kCallerIdWithRing, BST_CHECKED);
                    CheckDlgButton(dialog, kVmwWithRing, BST_UNCHECKED);
                    return TRUE;
                case kRingEditor:
                    // A missing hook and a negative result are treated alike: the failure is
                    // logged and the dialog stays open.
                    if (!(ctx_ && ctx_->distinctive_ring_dialog &&
                          ctx_->distinctive_ring_dialog(dialog) >= 0))
                        hide_log("!*** The distinctive ring editor is not available ***");
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace mv::hidden
