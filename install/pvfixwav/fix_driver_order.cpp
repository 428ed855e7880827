// The swap of the device's driver entries with their partners.
#include <string>

#include "install/pvfixwav/driver_entries.h"
#include "install/pvfixwav/fixwav_app.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/window/list_messages.h"

namespace mv::fixwav {
namespace {

constexpr DWORD kPauseMs = 500;

void select_line(HWND dialog, const char* line) {
    if (!dialog) return;
    const LRESULT at = SendDlgItemMessage(dialog, kKindList, LB_FINDSTRINGEXACT,
                                          static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(line));
    if (at >= 0) SendDlgItemMessage(dialog, kKindList, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// The device's entry and its partner change places; false when they could
// not (nothing is left half done).
bool swap_kind(HWND dialog, const char* kind, const char* line, FixOutcome& outcome) {
    const int own = FindOwnDriverIndex(kind);
    const int partner = FindSystemDriverIndex(kind);
    select_line(dialog, line);
    char own_value[kMaxValue + 1], partner_value[kMaxValue + 1];
    if (ReadDriverEntry(kind, own, own_value, sizeof own_value) == 0 ||
        ReadDriverEntry(kind, partner, partner_value, sizeof partner_value) == 0)
        return false;
    DWORD rc = WriteDriverEntry(kind, partner, own_value);
    if (rc == 0) {
        rc = WriteDriverEntry(kind, own, partner_value);
        if (rc != 0) WriteDriverEntry(kind, partner, partner_value);
    }
    if (rc == ERROR_ACCESS_DENIED) outcome.refused = true;
    return rc == 0;
}

}  // namespace

FixOutcome FixDriverOrder(HWND dialog) {
    FixOutcome outcome;
    struct Kind {
        const char* name;
        const char* line;
    };
    for (const Kind& k : {Kind{"wave", kWaveLine}, Kind{"mixer", kMixerLine}}) {
        if (!NeedsDriverFix(k.name)) continue;
        if (!swap_kind(dialog, k.name, k.line, outcome)) outcome.all_swapped = false;
        Sleep(kPauseMs);
    }
    return outcome;
}

}  // namespace mv::fixwav
