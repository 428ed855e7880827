// The provider's dialog side: the TUISPI_ entry points that TAPI calls in
// the process of an application that installs, configures or removes the
// provider or asks for a line's configuration dialog. They reach the running
// provider only through the UI callback (the generic dialog block) and
// write the registry themselves.
#include <cstring>

#include "platform/tapi/tapi.h"
#include "platform/tapi/tspi.h"
#include "platform/ui/message_box.h"
#include "tsp/config_flow.h"
#include "tsp/config_ui_state.h"
#include "tsp/config_values.h"
#include "tsp/key_classes.h"
#include "tsp/modem_registry.h"
#include "tsp/pbx_definition.h"
#include "tsp/remote_log.h"
#include "tsp/tapi_location.h"
#include "tsp/text_conversion.h"
#include "tsp/tuispi.h"
#include "tsp/wide_string.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

// Other has no dialog: the line calls turn it into an error, each with its own code.
enum class DeviceClass { Line, Phone, PbxUser, Other };

// The device class of a line dialog (letter case does not count); `user`
// is the user command 1 to 4 of a "tapi/pbx/userN".
DeviceClass class_of(const WCHAR* name, int* user = nullptr) {
    // A null or empty name counts as a line, so an application that names no class still gets the
    // line dialog.
    if (!name || !name[0] || StrCompareNoCase(name, u"comm/datamodem") == 0 ||
        StrCompareNoCase(name, u"tapi/line") == 0)
        return DeviceClass::Line;
    if (StrCompareNoCase(name, u"tapi/phone") == 0) return DeviceClass::Phone;
    static constexpr const WCHAR* kUsers[] = {u"tapi/pbx/user1", u"tapi/pbx/user2",
                                              u"tapi/pbx/user3", u"tapi/pbx/user4"};
    for (int n = 0; n < 4; ++n)
        if (StrCompareNoCase(name, kUsers[n]) == 0) {
            // The index plus one is the command number: "tapi/pbx/user2" is entry 1 and gives 2.
            // UiLineConfigDialogEdit passes no pointer, as it refuses this class.
            if (user) *user = n + 1;
            return DeviceClass::PbxUser;
        }
    return DeviceClass::Other;
}

// Fills the shared block from the running provider and takes the provider id from it, since TAPI
// hands the line calls a device id alone. It must come before whatever uses that id.
LONG read_line_block(TUISPIDLLCALLBACK callback, DWORD device, const WCHAR* command) {
    ConfigUiState& s = TheConfigUiState();
    if (ExchangeDialogBlock(callback, device, TUISPIDLL_OBJECT_LINEID, command, false, s.block) !=
        0)
        return LINEERR_OPERATIONFAILED;
    // The block describes one line. Another device id is refused before provider_id is touched.
    if (device != s.block.dwLineDeviceID) return LINEERR_BADDEVICEID;
    s.provider_id = s.block.dwPermanentProviderID;
    return 0;
}

// Sends the shared block as it stands now; whatever code the callback fails with becomes
// LINEERR_OPERATIONFAILED.
LONG write_block(TUISPIDLLCALLBACK callback, DWORD_PTR object, DWORD type, const WCHAR* command) {
    return ExchangeDialogBlock(callback, object, type, command, true, TheConfigUiState().block) == 0
               ? 0
               : LINEERR_OPERATIONFAILED;
}

// The PBX wizard for user command `n` of the current location's PBX.
void define_user_command(int n) {
    WCHAR name[kPbxNameChars];
    GetLocationPbx(TheConfigUiState().provider_id, name, kPbxNameChars);
    WCHAR user[16];
    FormatText(user, 16, u"/cUser%d", n);
    // Name and command are separate arguments, so a name with blanks stays whole: "/pBig PBX" and
    // "/cUser2".
    StartPbxWizard({std::u16string(u"/p") + name, user});
}

// `code` is either a string id such as kStringAlreadyInstalled or a LINEERR value. Without a
// string for it, the number is shown in hexadecimal, as in "error no. 80000048".
void show_install_error(HWND owner, LONG code) {
    WCHAR text[64];
    const WCHAR* string = ProviderString(static_cast<UINT>(code));
    if (!string) {
        FormatText(text, 64, u"error no. %.08lx", static_cast<unsigned long>(code));
        string = text;
    }
    MessageBoxT(owner, string, ProviderString(kStringProviderError), MB_OK | MB_ICONWARNING);
}

}  // namespace

// Each step runs only while `code` is 0, so the first failure skips the rest and ends in the
// message box. TAPI gets LINEERR_OPERATIONFAILED whatever the cause was.
LONG UiProviderInstall(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id) {
    LogLineF(u" TUISPI_providerInstall: providerId=%ld", static_cast<long>(provider_id));
    ConfigUiState& s = TheConfigUiState();
    s.provider_id = provider_id;
    LONG code = ExchangeDialogBlock(callback, provider_id, TUISPIDLL_OBJECT_PROVIDERID,
                                    kBlockProviderInstall, false, s.block);
    // A running provider with the same id means a reinstallation and goes on; if none runs, the
    // ids are not compared.
    if (code == 0 && s.block.bProviderRunning && s.block.dwPermanentProviderID != provider_id)
        code = kStringAlreadyInstalled;
    if (code == 0) {
        {
            // The inner scope destroys the key object before the configuration flow starts, with
            // both counts already flushed.
            ProviderKey provider(provider_id, true);
            provider.WriteDword(provider_value::kNumLines.name, 1);
            provider.WriteDword(provider_value::kNumPhones.name, 1);
            provider.Flush();
        }
        code = RunConfigurationFlow(true, owner);
        if (code == 0)
            code = write_block(callback, provider_id, TUISPIDLL_OBJECT_PROVIDERID,
                               kBlockProviderInstall);
    }
    if (code == 0) return 0;
    show_install_error(owner, code);
    LogLine(u" TSPI_providerInstall: Exiting line (OPERATIONFAILED)");
    return LINEERR_OPERATIONFAILED;
}

LONG UiProviderConfig(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id) {
    LogLineF(u" TUISPI_providerConfig: providerId=%ld", static_cast<long>(provider_id));
    ConfigUiState& s = TheConfigUiState();
    s.provider_id = provider_id;
    if (ExchangeDialogBlock(callback, provider_id, TUISPIDLL_OBJECT_PROVIDERID,
                            kBlockProviderConfig, false, s.block) != 0)
        return LINEERR_OPERATIONFAILED;
    if (s.block.bProviderRunning && s.block.dwPermanentProviderID != provider_id) {
        LogLine(u"!TSPI_providerConfig: Exiting line (LINEERR_OPERATIONFAILED)");
        return LINEERR_OPERATIONFAILED;
    }
    // The block goes back whatever the flow returned, so a cancelled dialog also ends in a write
    // and normally in 0.
    RunConfigurationFlow(false, owner);
    return write_block(callback, provider_id, TUISPIDLL_OBJECT_PROVIDERID, kBlockProviderConfig);
}

// The id alone names the key, so neither the callback nor the window is needed.
LONG UiProviderRemove(TUISPIDLLCALLBACK, HWND, DWORD provider_id) {
    LogLineF(u" TUISPI_providerRemove: providerId=%ld", static_cast<long>(provider_id));
    ProviderKey(provider_id).DeleteKey();
    return 0;
}

LONG UiLineConfigDialog(TUISPIDLLCALLBACK callback, DWORD device, HWND owner,
                        LPCWSTR device_class) {
    // The device is checked before the class, so a wrong device id is refused even with
    // "tapi/phone".
    if (const LONG r = read_line_block(callback, device, kBlockLineConfigDialog)) return r;
    int user = 0;
    switch (class_of(device_class, &user)) {
        case DeviceClass::Phone:
            return 0;
        case DeviceClass::PbxUser:
            define_user_command(user);
            return 0;
        case DeviceClass::Line:
            RunConfigurationFlow(false, owner);
            return write_block(callback, device, TUISPIDLL_OBJECT_LINEID, kBlockLineConfigDialog);
        default:
            return LINEERR_INVALDEVICECLASS;
    }
}

// Lends the caller's three values to the shared block and the running provider, lets the user edit
// them, copies the result out and then puts the old values back in both places.
LONG UiLineConfigDialogEdit(TUISPIDLLCALLBACK callback, DWORD device, HWND owner,
                            LPCWSTR device_class, LPVOID const config_in, DWORD size,
                            LPVARSTRING config_out) {
    if (const LONG r = read_line_block(callback, device, kBlockLineConfigDialogEdit)) return r;
    switch (class_of(device_class)) {
        case DeviceClass::Phone:
            return 0;
        case DeviceClass::Line:
            break;
        default:
            return LINEERR_NODEVICE;
    }
    // Class, input and room are all checked before the first write, so a refused call leaves the
    // running provider unchanged.
    if (!config_in || size != kDeviceConfigBytes) return LINEERR_INVALPARAM;
    if (!config_out || config_out->dwTotalSize < sizeof(VARSTRING)) {
        if (config_out) config_out->dwNeededSize = sizeof(VARSTRING) + kDeviceConfigBytes;
        return LINEERR_STRUCTURETOOSMALL;
    }
    ConfigUiState& s = TheConfigUiState();
    DWORD given[3];
    // Copied bytewise because config_in is an untyped pointer whose alignment is not known.
    std::memcpy(given, config_in, sizeof given);
    // Must be taken before the next three lines overwrite the block; the restore below depends on
    // it.
    const DWORD kept[3] = {s.block.dwCheckDialtone, s.block.dwPassThroughEntry,
                           s.block.dwDialToneTimeout};
    s.block.dwCheckDialtone = given[0];
    s.block.dwPassThroughEntry = given[1];
    s.block.dwDialToneTimeout = given[2];
    LONG r = write_block(callback, device, TUISPIDLL_OBJECT_LINEID, kBlockLineConfigDialogEdit);
    if (r == 0) {
        SetPassThroughEntry(given[1]);
        // The state outlives this call, so the flag has to drop again before another dialog runs.
        s.editing = true;
        RunConfigurationFlow(false, owner);
        s.editing = false;
        // Has to precede the restore, which overwrites the edited values in the block.
        FillDeviceConfig(config_out, s.block.dwCheckDialtone, s.block.dwPassThroughEntry,
                         s.block.dwDialToneTimeout);
    }
    // The running provider gets back what it held.
    s.block.dwCheckDialtone = kept[0];
    s.block.dwPassThroughEntry = kept[1];
    s.block.dwDialToneTimeout = kept[2];
    SetPassThroughEntry(kept[1]);
    const LONG restored =
        write_block(callback, device, TUISPIDLL_OBJECT_LINEID, kBlockLineConfigDialogEdit);
    // The first write's error wins; the restore is attempted even after that error.
    return r != 0 ? r : restored;
}

LONG UiPhoneConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR) {
    // TAPI routes only this provider's phone here; there is nothing to show.
    return 0;
}

}  // namespace mv::tsp
