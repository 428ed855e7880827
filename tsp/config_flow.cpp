/*
 * Decides which configuration steps run, and carries out the prefix check, the TAPI dialing
 * dialog, the wizard start and the device-configuration block. RunConfigurationFlow branches on
 * the did-setup mark in the provider's key: with it the main dialog opens, without it the hardware
 * and PBX steps run and then set it. These steps and ValidatePrefixes communicate through the one
 * TheConfigUiState() object, so its validation answer and installing flag must be set before a
 * dialog or check that reads them. The two program launches build full paths with folder_of, and
 * FillDeviceConfig works on its arguments alone.
 */
#include "tsp/config_flow.h"

#include <cstring>

#include "common/tapi_stubs.h"
#include "common/wm_user2_codes.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/ui/message_box.h"
#include "tsp/config_dialogs.h"
#include "tsp/config_ui_state.h"
#include "tsp/config_values.h"
#include "tsp/key_classes.h"
#include "tsp/launch_program.h"
#include "tsp/provider_module.h"
#include "tsp/remote_log.h"
#include "tsp/sound_mapper.h"
#include "tsp/tapi_location.h"
#include "tsp/text_conversion.h"
#include "tsp/tspi_version.h"
#include "tsp/user_capabilities.h"
#include "tsp/wide_string.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

namespace tapi = mv::tapi_stubs::pvtsp32;

// Capability bit tested in the first run: words of 0x81 are non-zero but 0x81 & 0x4 is 0, so the
// set-up ends there without a PBX step.
constexpr DWORD kHasLine = 0x4;
constexpr const char* kFriendlyName = "PvTsp32";

// lineInitialize takes a callback. This one can ignore its messages because the application handle
// lives only as long as the modal dialog.
void no_events(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// An empty policy counts as no PBX too. The first run still stores the text for the location, but
// skips the prefix check for it.
bool is_no_pbx_policy(const WCHAR* text) {
    return text[0] == 0 || StrCompareNoCase(text, u"DISABLED") == 0 ||
           StrCompareNoCase(text, u"BLOCKED") == 0;
}

// The mark decides which way the next RunConfigurationFlow goes. It is removed, not set to 0, when
// the PBX step fails, and the provider's key is created if it does not exist yet.
void set_did_setup(bool done) {
    ProviderKey provider(TheConfigUiState().provider_id, true);
    if (done)
        provider.WriteDword(provider_value::kDidSetup.name, 1);
    else
        provider.DeleteValue(provider_value::kDidSetup.name);
    provider.Flush();
}

// The folder of a Windows path, with its final backslash.
std::u16string folder_of(const char* path) {
    // A path that cannot be converted and one without a separator both give an empty string. With
    // "C:\A\b.dll" the last separator is at 4, so the first 5 characters, "C:\A\", are returned.
    WCHAR wide[kConversionLimit];
    if (!ToWide(wide, path, kConversionLimit)) return {};
    std::u16string s(wide);
    const auto slash = s.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : s.substr(0, slash + 1);
}

}  // namespace

std::u16string ConfigDialogTitle() {
    WCHAR title[64];
    // The precision in %.02d pads to two digits, so 8 is written as 08.
    FormatText(title, 64, u"Mervanto TAPI driver (%d.%.02d.%.02d):", 1, 8, 82);
    return title;
}

LONG RunConfigurationFlow(bool installing, HWND owner) {
    ConfigUiState& s = TheConfigUiState();
    SetSoundMapperPreference();
    s.dialog_mode = true;
    if (Read(ProviderKey(s.provider_id), provider_value::kDidSetup)) {
        // An installation over a finished set-up succeeds without showing a window, so the stored
        // choices survive it.
        if (installing) {
            LogLine(u" *** Re-installing - skipping CONFIGURATION ***");
            return 0;
        }
        // The state outlives a single call, and a first run may have left a fixed yes or no in it.
        // Without this reset ValidatePrefixes would act on that answer and not ask.
        s.validation_answer = kValidateAsk;
        return static_cast<LONG>(ShowConfigDialog(IDD_CFGDLG14, owner));
    }

    // The first run.
    s.dialog_mode = false;
    const HiddenSettingsKey hidden(true);
    // The steps below store their results, so a session that cannot write stops here, before the
    // hardware set-up is shown.
    if (hidden.IsReadOnly()) return LINEERR_OPERATIONFAILED;
    LONG result = 0;
    if (Read(hidden, hidden_value::kComPort) == 99) {
        // The hardware is not configured: the hidden application detects it
        // and shows its set-up. Without it the step fails, and the PBX step
        // still runs.
        const HWND window = BlockHiddenWindow();
        // A failure here is not what the flow returns: it only skips the capability test, and the
        // PBX step then sets its own result.
        result = window
                     ? static_cast<LONG>(SendHiddenMessageT(
                           window, WM_USER + 2, wm_user2::kOpenDialog, wm_user2::kDialogDetection))
                     : -1;
    }
    if (result == 0) {
        const DWORD caps = ReadUserCapabilities().capabilities;
        // Zero means that no capabilities are recorded, which says nothing about the line, so the
        // flow goes on to the PBX.
        if (caps != 0 && !(caps & kHasLine)) {
            set_did_setup(true);
            return 0;
        }
    }

    WCHAR predefined[hidden_value::kPredefinedPbx.capacity];
    Read(hidden, hidden_value::kPredefinedPbx, predefined);
    WCHAR validate[hidden_value::kValidatePbxPrefixes.capacity];
    Read(hidden, hidden_value::kValidatePbxPrefixes, validate);
    // Any other text, empty included, leaves the decision to the user.
    s.validation_answer = StrCompare(validate, u"YES") == 0  ? kValidateYes
                          : StrCompare(validate, u"NO") == 0 ? kValidateNo
                                                             : kValidateAsk;

    // A preset policy replaces the PBX dialog. It is stored under a name that ends in the
    // location's id; without a current location nothing is stored, yet the set-up still counts as
    // done.
    if (StrCompareNoCase(predefined, u"ASK USER") != 0) {
        DWORD location = 0;
        if (FindCurrentLocation(nullptr, 0, &location))
            ProviderKey(s.provider_id, true)
                .WriteStringIndexed(provider_value::kLocPbx.name, static_cast<LONG>(location),
                                    predefined);
        if (!is_no_pbx_policy(predefined)) ValidatePrefixes(0);
        result = 0;
    } else {
        INT_PTR shown = 0;
        try {
            // ValidatePrefixes words its question and treats the answer differently while this
            // flag is set, so it must cover just the dialog's run. The handler clears it again for
            // an exception thrown out of the dialog.
            s.installing = true;
            shown = ShowConfigDialog(IDD_CFG_PBX, owner);
            s.installing = false;
            // Any non-zero answer, including the -1 of a dialog that could not be made, takes the
            // handler's path: log, remove the mark, return the answer.
            if (shown != 0) throw XPvError("PvDialogBox(IDD_CFG_PBX) failed");
            result = 0;
        } catch (const XPvError& e) {
            s.installing = false;
            WCHAR text[kFormattedLogChars];
            if (ToWide(text, e.text().c_str(), kFormattedLogChars)) LogLineF(u"!%s", text);
            set_did_setup(false);
            return static_cast<LONG>(shown);
        }
    }
    if (result == 0) set_did_setup(true);
    return result;
}

void ValidatePrefixes(HWND owner) {
    ConfigUiState& s = TheConfigUiState();
    std::u16string sub_key;
    DWORD id = 0;
    if (!FindCurrentLocationKey(sub_key, id)) return;  // no location to compare
    LocationsKey location(sub_key.c_str());
    WCHAR name[100], outside[20], long_distance[20], area[10];
    location.ReadString(u"Name", name, 100, u"");
    location.ReadString(u"OutsideAccess", outside, 20, u"");
    location.ReadString(u"LongDistanceAccess", long_distance, 20, u"");
    location.ReadString(u"AreaCode", area, 10, u"");
    // A missing country becomes -1, and the installation question shows it as such.
    const LONG country = static_cast<LONG>(location.ReadDword(u"Country", 0xFFFFFFFFu));
    LogLineF(u" TAPI's Local-Prefix = [%s]", outside);
    LogLineF(u" TAPI's LongDistance-Prefix = [%s]", long_distance);
    // Must precede the comparison and the questions: it fills the state's prefixes that they read.
    LoadChosenPbx();
    LogLineF(u" PBX's Local-Prefix = [%s]", s.local_prefix);
    LogLineF(u" PBX's LongDistance-Prefix = [%s]", s.long_distance_prefix);

    const bool pbx = PbxChosen();
    // Equal prefixes end the check silently, except during an installation, where the user
    // confirms them regardless. One difference is enough to go on.
    if (!s.installing && StrCompareNoCase(outside, s.local_prefix) == 0 &&
        StrCompareNoCase(long_distance, s.long_distance_prefix) == 0)
        return;

    WCHAR question[1024];
    if (s.installing)
        FormatText(question, 1024,
                   u"Are the following dialing parameters valid?\n\nCountry code: \"%d\"\nCity "
                   u"(area) code: \"%s\"\n\nTo get an external line -\nfor a Local call: "
                   u"\"%s\"\nfor a Long-Distance call: \"%s\"",
                   static_cast<int>(country), area, pbx ? s.local_prefix : outside,
                   pbx ? s.long_distance_prefix : long_distance);
    else if (pbx)
        FormatText(question, 1024,
                   u"Warning - the outside-line prefixes defined for location \"%s\" -\nLocal: "
                   u"%s     Long-Distance: %s\n\nAre different from those defined for the \"%s\" "
                   u"PBX -\nLocal: %s     Long-Distance: %s\n\nDo you want to update them?",
                   name, outside, long_distance, s.pbx_name, s.local_prefix,
                   s.long_distance_prefix);
    else
        FormatText(question, 1024,
                   u"Warning - the outside-line prefixes defined for location \"%s\" -\nLocal: "
                   u"%s     Long-Distance: %s\n\nMay be obsolete because there is no PBX defined "
                   u"for this location.\n\nDo you want to clear them?",
                   name, outside, long_distance);

    const bool asking = s.validation_answer == kValidateAsk;
    const bool yes =
        asking ? MessageBoxT(owner, question, kConfigCaption, MB_YESNO | MB_ICONQUESTION) == IDYES
               : s.validation_answer == kValidateYes;
    // Yes during an installation without a PBX confirms the location's own values. Writing then
    // would store empty strings over the prefixes just confirmed.
    if (yes && !(s.installing && !pbx)) {
        // Only the two prefixes change: the location's other values stay as
        // they are stored.
        location.WriteString(u"OutsideAccess", pbx ? s.local_prefix : u"");
        location.WriteString(u"LongDistanceAccess", pbx ? s.long_distance_prefix : u"");
        location.Flush();
        // A preset answer shows no box at all, so this notice is tied to the question.
        if (asking)
            MessageBoxT(owner,
                        u"Warning - the changes you have made will take effect only after\nyou "
                        u"restart ALL TAPI application !",
                        kConfigCaption, MB_OK | MB_ICONWARNING);
    } else if (!yes && s.installing) {
        // No during an installation means the parameters are wrong, so the user can correct them
        // in TAPI's own dialog. Otherwise No changes nothing.
        PvLineTranslateDialog(owner);
    }
}

LONG PvLineTranslateDialog(HWND owner) {
    const DWORD version = NegotiatedTspiVersion();
    HLINEAPP app = 0;
    DWORD devices = 0;
    if (version >= 0x20000) {
        DWORD api = 0x20000;
        LINEINITIALIZEEXPARAMS params{};
        params.dwTotalSize = sizeof params;
        // With the event option TAPI signals through an event handle, which is why the call below
        // passes no callback.
        params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
        LONG r = tapi::lineInitializeEx(&app, ProviderModule(), nullptr, kFriendlyName, &devices,
                                        &api, &params);
        if (r != 0) return r;
        r = tapi::lineTranslateDialog(app, TheConfigUiState().block.dwLineDeviceID, 0x20000, owner,
                                      nullptr);
        // The event handle belongs to TAPI: the shutdown closes it.
        tapi::lineShutdown(app);
        return r;
    }
    if (version >= 0x10004) {
        LONG r = tapi::lineInitialize(&app, ProviderModule(), no_events, kFriendlyName, &devices);
        if (r != 0) return r;
        r = tapi::lineTranslateDialog(app, 0, 0x10004, owner, nullptr);
        tapi::lineShutdown(app);
        return r;
    }
    LogLine(u" PvLineTranslateDialog: Version less than 1.4");
    char system[MAX_PATH];
    // The result is the length needed when the buffer is too small, so a value of MAX_PATH or more
    // is a failure like 0.
    const UINT n = GetSystemDirectory(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return LINEERR_OPERATIONFAILED;
    // The directory comes without a final backslash. The added "\x" gives folder_of a last part to
    // cut off, which leaves the directory with its backslash.
    const std::u16string program =
        folder_of((std::string(system) + "\\x").c_str()) + u"rundll32.exe";
    return LaunchProgram(program.c_str(), {u"shell32.dll,Control_RunDLL", u"telephon.cpl"},
                         SW_SHOWNORMAL, false, false) == kLaunchSucceeded
               ? 0
               : LINEERR_OPERATIONFAILED;
}

bool StartPbxWizard(const std::vector<std::u16string>& arguments) {
    char module[MAX_PATH];
    const DWORD n = GetModuleFileName(ProviderModule(), module, MAX_PATH);
    // A truncated path is reported as the full buffer size, so MAX_PATH must be refused as well as
    // 0.
    if (n == 0 || n >= MAX_PATH) return false;
    const std::u16string folder = folder_of(module);
    if (folder.empty()) return false;
    const std::u16string program = folder + u"PvWiz32.exe";
    return LaunchProgram(program.c_str(), arguments, SW_SHOWNORMAL, false, true) ==
           kLaunchSucceeded;
}

LONG FillDeviceConfig(VARSTRING* out, DWORD check_dialtone, DWORD pass_through_entry,
                      DWORD dial_tone_timeout) {
    constexpr DWORD needed = sizeof(VARSTRING) + kDeviceConfigBytes;
    if (!out || out->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
    out->dwNeededSize = needed;
    // Too small for the data is still a success: the caller reads dwNeededSize, 24 + 12 = 36, and
    // calls again with more room.
    if (out->dwTotalSize < needed) {
        out->dwUsedSize = sizeof(VARSTRING);
        return 0;
    }
    const DWORD values[3] = {check_dialtone, pass_through_entry, dial_tone_timeout};
    std::memcpy(reinterpret_cast<std::uint8_t*>(out) + sizeof(VARSTRING), values, sizeof values);
    out->dwUsedSize = needed;
    out->dwStringFormat = STRINGFORMAT_BINARY;
    out->dwStringSize = kDeviceConfigBytes;
    // The offset counts from the start of the structure, so it must match where the copy above put
    // the three values.
    out->dwStringOffset = sizeof(VARSTRING);
    return 0;
}

}  // namespace mv::tsp
