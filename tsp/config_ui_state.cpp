/*
 * Holds the dialogs' state for the whole process and answers small questions about it.
 * LoadChosenPbx fills the PBX name and prefixes that PbxChosen and the dialogs read, so it runs
 * before them whenever the location's PBX may have changed.
 */
#include "tsp/config_ui_state.h"

#include "platform/window/window.h"
#include "tsp/key_classes.h"
#include "tsp/tapi_location.h"
#include "tsp/wide_string.h"

namespace mv::tsp {

ConfigUiState& TheConfigUiState() {
    static ConfigUiState state;
    return state;
}

HWND BlockHiddenWindow() {
    const HWND window = static_cast<HWND>(TheConfigUiState().block.hHiddenWindow);
    return window && IsWindow(window) ? window : 0;
}

bool PbxChosen() {
    const WCHAR* name = TheConfigUiState().pbx_name;
    // The comparison ignores case, so a stored "NONE" also counts as no PBX.
    return name[0] != 0 && StrCompareNoCase(name, u"None") != 0;
}

void LoadChosenPbx() {
    ConfigUiState& s = TheConfigUiState();
    // Cleared before the early return below, or a location without a PBX would keep the prefixes
    // of the one loaded before.
    s.local_prefix[0] = 0;
    s.long_distance_prefix[0] = 0;
    GetLocationPbx(s.provider_id, s.pbx_name, kPbxNameChars);
    if (!PbxChosen()) return;
    const PbxKey pbx(s.pbx_name);
    pbx.ReadString(PbxSlotValueName(kPbxLocalPrefix), s.local_prefix, kPbxSlotLoadChars, u"");
    pbx.ReadString(PbxSlotValueName(kPbxLongDistancePrefix), s.long_distance_prefix,
                   kPbxSlotLoadChars, u"");
}

XPvError::XPvError(const char* context, const char* detail) {
    if (context) text_ = context;
    if (detail) {
        // An empty context gets no separator, so the text is then the detail alone.
        if (!text_.empty()) text_ += ": ";
        text_ += detail;
    }
}

const WCHAR* ProviderString(UINT id) {
    switch (id) {
        case kStringAlreadyInstalled:
            return u"Mervanto Service-Provider already installed.";
        case kStringProviderError:
            return u"Mervanto Service Provider Error";
        default:
            return nullptr;
    }
}

}  // namespace mv::tsp
