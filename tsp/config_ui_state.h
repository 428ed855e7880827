// What the provider's dialog side holds, one per process: the generic
// dialog block of the last exchange, the modes of the configuration flow,
// the prefix-validation answer and the PBX chosen in the PBX dialog. The
// dialog side runs on the thread of the TUISPI_ entry point that TAPI
// called; its dialogs are modal on that thread.
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"
#include "tsp/dialog_block.h"
#include "tsp/pbx_definition.h"

namespace mv::tsp {

// The answers of the prefix validation.
inline constexpr int kValidateNo = 0;
inline constexpr int kValidateYes = 1;
inline constexpr int kValidateAsk = 99;

struct ConfigUiState {
    GenericDialogBlock block{};
    // The provider whose key the dialogs read and write.
    DWORD provider_id = 0;
    // On for the full configuration dialog, off on the installation path.
    bool dialog_mode = false;
    // On while the PBX dialog runs during installation.
    bool installing = false;
    // On while TUISPI_lineConfigDialogEdit runs: the main dialog's OK leaves
    // the line's settings in the block, for the output, and writes none of
    // them to the provider key.
    bool editing = false;
    int validation_answer = kValidateAsk;
    // The PBX chosen in the PBX dialog, with its prefixes.
    WCHAR pbx_name[kPbxNameChars] = {};
    WCHAR local_prefix[kPbxSlotChars] = {};
    WCHAR long_distance_prefix[kPbxSlotChars] = {};
};

ConfigUiState& TheConfigUiState();

// The hidden application's window from the block, or 0 when it names none
// that is a window.
HWND BlockHiddenWindow();

// Loads the PBX of the current location (its name, "None" or empty for
// none, and its "LocalPrefix" and "LongDistancePrefix") as the chosen one.
void LoadChosenPbx();
// Whether a PBX is chosen (a name other than empty or "None").
bool PbxChosen();

// The dialog side's error of the configuration flow: a context and an
// optional detail, joined by ": ".
class XPvError {
  public:
    XPvError(const char* context, const char* detail = nullptr);
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// The string table of the dialog side; null for a number it lacks.
inline constexpr UINT kStringAlreadyInstalled = 3;
inline constexpr UINT kStringProviderError = 5;
const WCHAR* ProviderString(UINT id);

// The caption of the configuration's boxes.
inline constexpr const WCHAR* kConfigCaption = u"Mervanto TAPI driver configuration";

}  // namespace mv::tsp
