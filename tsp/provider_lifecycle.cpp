// The provider's start, stop, version negotiation, UI library name and the
// service side of the generic dialog block.
#include "tsp/provider_lifecycle.h"

#include <atomic>
#include <cstring>

#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/dialing_done_event.h"
#include "tsp/dialog_block.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/modem_registry.h"
#include "tsp/pbx_definition.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lock.h"
#include "tsp/provider_module.h"
#include "tsp/remote_log.h"
#include "tsp/settings_load.h"
#include "tsp/text_conversion.h"
#include "tsp/tspi_version.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// Set at the end of ProviderInit and cleared at the end of ProviderShutdown. Atomic, so it can be
// read without the provider lock.
std::atomic<bool> g_initialised{false};
std::atomic<DWORD> g_line_provider_id{0};

// True when the caller's range and the supported range overlap at all. The version finally chosen
// is the top of that overlap, as computed by capped.
bool version_range_fits(DWORD low, DWORD high) {
    return low <= kTspiVersionHigh && high >= kTspiVersionLow;
}

DWORD capped(DWORD high) {
    return high > kTspiVersionHigh ? kTspiVersionHigh : high;
}

// Fills the part of the block that describes the running service. ProviderGenericDialogData calls
// it for a read, with the provider lock held.
void fill_block(GenericDialogBlock& block) {
    const ATSPLineData& line = TheLineData();
    block.bProviderRunning = ProviderInitialised() ? 1 : 0;
    block.hHiddenWindow = TheHiddenLink().GetHiddenWindowForDialog();
    block.dwPermanentProviderID = LinePermanentProviderId();
    block.dwLineDeviceID = line.line_device_id;
    block.dwPhoneProviderID = ThePhoneData().permanent_provider_id;
    block.bDeviceOpen = line.device_open;
}

// Works on a copy of the current PBX definition, and is used for both reads and writes so that the
// dialog gets the texts now in force.
void copy_pbx_texts(GenericDialogBlock& block) {
    const PbxDefinition pbx = CurrentPbxDefinition();
    StrCopy(block.szPbxName, kPbxNameChars, pbx.name);
    StrCopy(block.szLocalPrefix, 33, pbx.slots[kPbxLocalPrefix]);
    StrCopy(block.szLongDistancePrefix, 33, pbx.slots[kPbxLongDistancePrefix]);
}

}  // namespace

bool ProviderInitialised() {
    return g_initialised.load();
}

DWORD LinePermanentProviderId() {
    return g_line_provider_id.load();
}

// Loads the stored settings and spreads them over the line and phone data. Used at start-up, and
// also by ProviderGenericDialogData when a dialog asks about a provider that is not running. Both
// callers hold the provider lock.
void ApplyProviderSettings(DWORD permanent_provider_id) {
    const ProviderSettings s = LoadProviderSettings(permanent_provider_id);
    ATSPLineData& line = TheLineData();
    g_line_provider_id.store(permanent_provider_id);
    line.check_dialtone = s.check_dialtone;
    line.dial_tone_timeout = s.dial_tone_timeout;
    StrCopy(line.line_name, kLineTextChars, s.line_name);
    StrCopy(line.line_address_name, kLineTextChars, s.line_address);
    line.pass_through_entry = s.pass_through_entry;
    line.dial_to_analyze_timeout = s.dial_to_analyze_timeout;
    line.manual_dialing_timeout = s.manual_dialing_timeout;
    line.default_dtmf_from_local = s.default_dtmf_from_local ? 1 : 0;
    PhoneData& phone = ThePhoneData();
    phone.permanent_provider_id = permanent_provider_id;
    // An empty stored name leaves the phone's present name in place.
    if (s.phone_name[0]) StrCopy(phone.name, kLineTextChars, s.phone_name);
    // The entry lives both in the line data and behind this call, so the two are updated together,
    // here and when a dialog writes it.
    SetPassThroughEntry(line.pass_through_entry);
}

// One line and one phone are reported, whatever hardware is attached. Either pointer may be null.
LONG ProviderEnumDevices(DWORD, LPDWORD lines, LPDWORD phones) {
    LogLine(u" TSPI_providerEnumDevices");
    if (NegotiatedTspiVersion() < kTspiVersionLow) {
        LogLine(u"!TSPI_providerEnumDevices: Exiting line (Version too low)");
        return LINEERR_OPERATIONFAILED;
    }
    if (lines) *lines = 1;
    if (phones) *phones = 1;
    return 0;
}

// Prepares the line and phone data under the lock, then sets up the hidden link and the dialing
// event with the lock released. A second call while the provider runs is refused before any of its
// data is touched.
LONG ProviderInit(DWORD tspi_version, DWORD permanent_provider_id, DWORD line_device_base,
                  DWORD phone_device_base, ASYNC_COMPLETION completion) {
    LogLine(u" TSPI_providerInit");
    if (tspi_version != NegotiatedTspiVersion()) {
        LogLine(u"!TSPI_providerInit: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    {
        ProviderGuard guard;
        if (g_initialised.load()) {
            LogLine(u"!TSPI_providerInit: Exiting line (NOMULTIPLEINSTANCE)");
            return LINEERR_NOMULTIPLEINSTANCE;
        }
        // The settings go on top of the data these two calls set up, so ApplyProviderSettings has
        // to follow them.
        InitLineData(line_device_base, completion);
        InitPhoneData(phone_device_base, completion);
        ApplyProviderSettings(permanent_provider_id);
    }
    // Given to the link before it starts, so its threads have the callback from the beginning.
    TheHiddenLink().SetCompletionProc(completion);
    TheHiddenLink().StartHiddenLink();  // a link that does not start fails nothing here
    // Manual reset and signalled from the start: no dialing is under way yet, so a wait on it
    // returns at once. If the event cannot be created, a null handle is stored and the start still
    // succeeds.
    const HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    if (event) SetEvent(event);
    SetDialingDoneEvent(event);
    // Stored last, so ProviderInitialised stays false until the data, link and event are in place.
    g_initialised.store(true);
    return 0;
}

// Undoes ProviderInit in stages: the completion callbacks go first, then the link's threads, then
// the event they use, and finally the initialised flag.
LONG ProviderShutdown(DWORD tspi_version, DWORD) {
    LogLine(u" TSPI_providerShutdown");
    if (tspi_version != NegotiatedTspiVersion()) {
        LogLine(u"!TSPI_providerShutdown: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    {
        // The lock is held for clearing the callbacks alone and is released before the link is
        // stopped.
        ProviderGuard guard;
        TheLineData().completion_proc = nullptr;
        ThePhoneData().completion_proc = nullptr;
    }
    TheHiddenLink().SetCompletionProc(nullptr);
    // The link's threads use the dialing event: they end before it closes.
    TheHiddenLink().StopHiddenLink();
    const HANDLE event = DialingDoneEvent();
    // The shared handle is withdrawn before it is closed, so later callers of DialingDoneEvent do
    // not receive a closed one.
    SetDialingDoneEvent(0);
    if (event) CloseHandle(event);
    g_initialised.store(false);
    return 0;
}

// Names the provider's own module as the UI library, so its dialogs come from the same file.
LONG ProviderUIIdentify(WCHAR* ui_library_name) {
    LogLine(u" TSPI_providerUIIdentify");
    char path[tapi::kUiLibraryNameChars + 1] = {};
    const DWORD n = GetModuleFileName(ProviderModule(), path, sizeof path);
    // GetModuleFileName returns the buffer size when the path was cut short, so such a length is
    // refused along with 0 rather than passing on a truncated path.
    if (!ui_library_name || n == 0 || n >= sizeof path) {
        LogLine(u"!TSPI_providerUIIdentify: Exiting line (OPERATIONFAILED)");
        return LINEERR_OPERATIONFAILED;
    }
    WCHAR wide[tapi::kUiLibraryNameChars + 1] = {};
    if (!ToWide(wide, path, tapi::kUiLibraryNameChars + 1)) return LINEERR_OPERATIONFAILED;
    StrCopy(ui_library_name, tapi::kUiLibraryNameChars + 1, wide);
    return 0;
}

// Settles the version for the whole provider. A successful call replaces any earlier value, and
// the line and phone entry points then insist on exactly that version.
LONG LineNegotiateTspiVersion(DWORD device_id, DWORD low, DWORD high, LPDWORD version) {
    LogLine(u" TSPI_lineNegotiateTSPIVersion");
    if (device_id != INITIALIZE_NEGOTIATION && device_id != TheLineData().line_device_id) {
        LogLine(u"!TSPI_lineNegotiateTSPIVersion: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    if (!version_range_fits(low, high)) {
        LogLine(u"!TSPI_lineNegotiateTSPIVersion: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    SetNegotiatedTspiVersion(capped(high));
    if (version) *version = NegotiatedTspiVersion();
    LogLineF(u" TSPI_lineNegotiateTSPIVersion: Out Version=%8lX", NegotiatedTspiVersion());
    return 0;
}

// The phone shares the line's version. If one is already agreed it is kept, and the call succeeds
// only when it lies in the phone's range; otherwise this call sets it.
LONG PhoneNegotiateTspiVersion(DWORD device_id, DWORD low, DWORD high, LPDWORD version) {
    LogLine(u" TSPI_phoneNegotiateTSPIVersion");
    if (device_id != INITIALIZE_NEGOTIATION && device_id != ThePhoneData().phone_device_id) {
        LogLine(u"!TSPI_phoneNegotiateTSPIVersion: Exiting phone (BADDEVICEID)");
        return PHONEERR_BADDEVICEID;
    }
    if (!version_range_fits(low, high)) {
        LogLine(u"!TSPI_phoneNegotiateTSPIVersion: Exiting phone (INCOMPATIABLEVERSION)");
        return PHONEERR_INCOMPATIBLEAPIVERSION;
    }
    if (!TspiVersionNegotiated()) SetNegotiatedTspiVersion(capped(high));
    const DWORD in_force = NegotiatedTspiVersion();
    // Overlapping ranges are not enough: the version agreed earlier may be above this caller's
    // high or below its low even though version_range_fits was satisfied.
    if (in_force < low || in_force > high) {
        LogLine(u"!TSPI_phoneNegotiateTSPIVersion: Exiting phone (INCOMPATIABLEVERSION)");
        return PHONEERR_INCOMPATIBLEAPIVERSION;
    }
    if (version) *version = in_force;
    return 0;
}

// Exchanges one fixed-size block with the provider's dialogs. With bSet zero the block is filled
// from the service; otherwise its values are taken into the line data. Other object types return
// success with the buffer untouched.
LONG ProviderGenericDialogData(DWORD_PTR object_id, DWORD object_type, void* params, DWORD size) {
    LogLine(u" TSPI_providerGenericDialogData");
    if (object_type != TUISPIDLL_OBJECT_LINEID && object_type != TUISPIDLL_OBJECT_PROVIDERID)
        return 0;
    // Stays 0 for a null buffer. The size is checked twice, as the caller's argument and as the
    // first DWORD of the block, so a dialog built with another block layout is refused before the
    // full copy.
    DWORD stored = 0;
    if (params) std::memcpy(&stored, params, sizeof stored);
    if (!params || size != kDialogBlockSize || stored != kDialogBlockSize) {
        LogLine(u"!TSPI_providerGenericDialogData: Exiting (INVALPARAM)");
        return LINEERR_INVALPARAM;
    }
    GenericDialogBlock block;
    std::memcpy(&block, params, sizeof block);
    {
        ProviderGuard guard;
        ATSPLineData& line = TheLineData();
        if (!block.bSet) {
            // Before the start the line data holds no settings for this provider, so they are
            // loaded by the ID the dialog passed. Once it is running they are left alone, as a
            // reload would overwrite values set since.
            if (object_type == TUISPIDLL_OBJECT_PROVIDERID && !ProviderInitialised())
                ApplyProviderSettings(static_cast<DWORD>(object_id));
            fill_block(block);
            copy_pbx_texts(block);
            block.dwPassThroughEntry = line.pass_through_entry;
            block.dwCheckDialtone = line.check_dialtone;
            block.dwDialToneTimeout = line.dial_tone_timeout;
        } else {
            // With no provider running there is nothing to update; the call succeeds and the
            // caller's block is returned as it came.
            if (!ProviderInitialised()) return 0;
            line.pass_through_entry = block.dwPassThroughEntry;
            SetPassThroughEntry(line.pass_through_entry);
            line.check_dialtone = block.dwCheckDialtone;
            line.dial_tone_timeout = block.dwDialToneTimeout;
            // Refreshes the texts in the returned block; PBX texts sent by the dialog are not
            // taken over.
            copy_pbx_texts(block);
        }
    }
    // Copied back after a write as well, so the caller sees the refreshed PBX texts.
    std::memcpy(params, &block, sizeof block);
    return 0;
}

}  // namespace mv::tsp
