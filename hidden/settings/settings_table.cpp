/*
 * Holds the single constant table that ties each setting to its registry place, name, type and
 * default, and answers lookups from it. A lookup uses the enumerator itself as the array index, so
 * nothing is searched. That only works while the rows and the enumeration agree, which the two
 * compile-time checks below enforce. The root and path functions work from a row alone, and since
 * the table never changes, lookups need no lock.
 */
#include "hidden/settings/settings.h"

#include "platform/registry/registry.h"

namespace mv::hidden {
namespace {

using enum Setting;
// These aliases keep the rows short. They sit in the unnamed namespace, so names this brief cannot
// clash with those of another source file.
constexpr SettingRoot M = SettingRoot::Machine;
constexpr SettingRoot U = SettingRoot::User;
constexpr SettingType D = SettingType::Dword;
constexpr SettingType S = SettingType::String;

// Sub-keys have no backslash at either end, because the prefixes already end in one. The same
// constant serves both roots: kHide gives "SOFTWARE\Porvent\Lumora\PvHide32" for a machine row and
// "SOFTWARE\Kadrix\PvHide32" for a user row.
constexpr const char* kHide = "PvHide32";
constexpr const char* kInit = "PvHide32\\Initialization";
constexpr const char* kNet = "NetVeil32";
constexpr const char* kResolving = "NetVeil32\\Resolving";

// The help pages used when the values are missing.
constexpr const char* kPcmciaHelp = "http://www.mervanto.example/support/velorand.html";
constexpr const char* kDesktopHelp = "http://www.mervanto.example/support/desktop.html";

// A new setting goes at the same position here and in the enumeration. A DWORD row has a null
// default_text; a string row has 0 as its number and a text that is not null, even if empty.
// Spellings such as "timout" and "connedcted" are the registry names themselves: with one
// corrected, a value stored under the old name would no longer be found and the default would be
// used instead. A name may occur under both roots, as "ResolveALLAs" does, since the key paths
// differ.
constexpr SettingInfo kSettings[] = {
    {ComPort, M, kHide, "Com-Port", D, 99, nullptr},
    {HandleUsb, M, kHide, "Handle USB", D, 0, nullptr},
    {AutoStartTimeout, M, kHide, "Auto-Start timout", D, 50, nullptr},
    {AutoStartReloadTimeout, M, kHide, "Auto-Start reload timout", D, 50, nullptr},
    {DebounceAfterOffHook, M, kHide, "Debounce pulses & flash after off-hook (x100mSec)", D, 7,
     nullptr},
    {HeadsetOverridesSet, M, kHide, "Headset Overrides Telephone Set", D, 0, nullptr},
    {ShowStatusTips, M, kHide, "Show status tips", D, 1, nullptr},
    {IncomingRingsTimeout, M, kHide, "Incoming Rings Timeout", D, 8, nullptr},
    {HandleBtCallerId, M, kHide, "TAPI: Handle BT Caller-ID", D, 1, nullptr},
    {PstnLineAlwaysConnected, M, kHide, "TAPI: PSTN line ALWAYS connedcted", D, 1, nullptr},
    {RelayHookFlash, M, kHide, "Relay hook-flash to line", D, 1, nullptr},
    {RelayPulseDialing, M, kHide, "Relay pulse dialing to line", D, 1, nullptr},
    {SendDtmfInIpCalls, M, kHide, "Send DTMF in IP calls", D, 0, nullptr},
    {HandleOffHookFullDuplex, M, kHide, "Handle off-hook while full-duplex", D, 0, nullptr},
    {HangupPeriodOffHook, M, kHide, "Hangup period when off-hook", D, 1500, nullptr},
    {HangupPeriodOnHook, M, kHide, "Hangup period when on-hook", D, 800, nullptr},
    {WaitWhenDialingFlash, M, kHide, "Wait When dialing Flash", D, 700, nullptr},
    {WaitBeforeDialingFlash, M, kHide, "Wait Before dialing Flash", D, 10, nullptr},
    {WaitAfterDialingFlash, M, kHide, "Wait After dialing Flash", D, 700, nullptr},
    {WaitWhenDialingDtmf, M, kHide, "Wait When dialing DTMF", D, 95, nullptr},
    {WaitWhenDialingComma, M, kHide, "Wait When dialing comma(Pause)", D, 2000, nullptr},
    {ThresholdVoiceDetection, M, kHide, "Threshold for voice detection", D, 15, nullptr},
    {ThresholdSilenceMonitoring, M, kHide, "Threshold for silence monitoring", D, 999, nullptr},
    {ThresholdToneMonitoring, M, kHide, "Threshold for tone monitoring", D, 9999, nullptr},
    {ThresholdCallerIdGeneration, M, kHide, "Threshold for Caller-ID generation", D, 16000,
     nullptr},
    {EnableCallerIdOnCallWaiting, M, kHide, "Enable Caller-ID on Call-Waiting", D, 0, nullptr},
    {GenerateCallerIdAsMdmf, M, kHide, "Generate Caller-ID as MDMF", D, 0, nullptr},
    {GenerateCallerIdWithRing, M, kHide, "Generate Caller-ID with RING", D, 1, nullptr},
    {GenerateVmwWithRing, M, kHide, "Generate VMW with RING", D, 0, nullptr},
    {DefaultHeadsetSwitching, M, kHide, "Default headset switching", D, 0, nullptr},
    {AutoRepeatFirstInterval, M, kHide, "Auto-Repeat first interval", D, 1000, nullptr},
    {AutoRepeatInterval, M, kHide, "Auto-Repeat interval", D, 150, nullptr},
    {LogOffWhenDeviceOn, M, kHide, "log-off when device ON", D, 1, nullptr},
    {LogOffWhenQuindrelOn, M, kHide, "log-off when Quindrel ON", D, 1, nullptr},
    {StandbyWhenDeviceOn, M, kHide, "Standby when device ON", D, 0, nullptr},
    {StandbyWhenQuindrelOn, M, kHide, "Standby when Quindrel ON", D, 1, nullptr},
    {DisplayOldPnFormat, M, kHide, "Display Old P/N Format", D, 0, nullptr},
    {HotKeyCommandLine, M, kHide, "Command-line for USB HotKey button", S, 0, ""},
    {PcmciaHelpUrl, M, kHide, "PCMCIA Main Help URL", S, 0, kPcmciaHelp},
    {DesktopHelpUrl, M, kHide, "Desktop Main Help URL", S, 0, kDesktopHelp},
    {TestWizardPath, M, kHide, "Test Wizard Path", S, 0, ""},
    {EnableManualConfiguration, M, kHide, "Enable Manual Configuration", D, 99, nullptr},
    {ComAddress, M, kHide, "Com Address", D, 0, nullptr},
    {ComIrq, M, kHide, "Com IRQ", D, 0, nullptr},
    {PnpDevice, M, kHide, "P&P Device", D, 0, nullptr},
    {ShowWarnings, M, kHide, "Show Warnings", D, 1, nullptr},
    {InitializationTotal, M, kInit, "Total", D, 0, nullptr},
    {DefaultHandlerIsIp, M, kNet, "Default Handler is IP", D, 1, nullptr},
    {LinesSwitchingDigit, M, kNet, "Lines switching digit", S, 0, "#"},
    {Pc2PcPrefixDigit, M, kNet, "PC2PC prefix digit", S, 0, "*"},
    {StartDialingDigit, M, kNet, "Start dialing digit", S, 0, "#"},
    {RingerPattern, M, kNet, "Ringer Pattern", D, 1, nullptr},
    {RingerPattern1On, M, kNet, "Ringer Pattern 1 ON time", D, 3, nullptr},
    {RingerPattern1Off, M, kNet, "Ringer Pattern 1 OFF time", D, 15, nullptr},
    {RingerPattern2On, M, kNet, "Ringer Pattern 2 ON time", D, 20, nullptr},
    {RingerPattern2Off, M, kNet, "Ringer Pattern 2 OFF time", D, 30, nullptr},
    {IpAppPath, M, kNet, "Path", S, 0, ""},
    {SingleInterface, M, kResolving, "SingleInterface", S, 0, ""},
    {ResolveAllAs, M, kResolving, "ResolveALLAs", S, 0, ""},
    {ResolvePc2PcAs, M, kResolving, "ResolvePC2PCAs", S, 0, ""},
    {WaveOutVolume, U, kHide, "Wave-Out Volume", D, 0x8000, nullptr},
    {WaveOutMute, U, kHide, "Wave-Out Mute", D, 0, nullptr},
    {WaveInGain, U, kHide, "Wave-In Gain", D, 0x8000, nullptr},
    {WaveInMute, U, kHide, "Wave-In Mute", D, 0, nullptr},
    {WaveEchoCanceling, U, kHide, "Wave Echo-Canceling", D, 1, nullptr},
    {WaveCanSwitchLine, U, kHide, "Wave Can Switch Line", D, 0, nullptr},
    {PstnLineExists, U, kHide, "PSTN Line Exists", D, 1, nullptr},
    {DisableDevice, U, kHide, "Disable Device", D, 0, nullptr},
    {AutoStartDevice, U, kHide, "Auto-Start device", D, 99, nullptr},
    {DeviceModel, U, kHide, "Device Model", D, 0, nullptr},
    {DeviceRevision, U, kHide, "Device Revision", D, 0, nullptr},
    {DeviceBuild, U, kHide, "Device Build", D, 0, nullptr},
    {DeviceCapabilities, U, kHide, "Device Capabilities", D, 0, nullptr},
    {ExtendedDeviceCapabilities, U, kHide, "Extended Device Capabilities", D, 0, nullptr},
    {WaveOutDriverId, U, kHide, "Wave/Out Driver ID", D, 0, nullptr},
    {WaveInDriverId, U, kHide, "Wave/In Driver ID", D, 0, nullptr},
    {MixerDriverId, U, kHide, "Mixer Driver ID", D, 0, nullptr},
    {SerialNumber, U, kHide, "S/N", S, 0, ""},
    {PartNumber, U, kHide, "P/N", S, 0, ""},
    {UseOtherIpClient, U, kNet, "Use Other IP-Client", D, 0, nullptr},
    {UserResolveAllAs, U, kResolving, "ResolveALLAs", S, 0, ""},
    {UserResolvePc2PcAs, U, kResolving, "ResolvePC2PCAs", S, 0, ""},
};

// The table is indexed by the enumeration.
constexpr bool table_in_order() {
    // Compares each row's id with its position. If the HandleUsb row stood first, its id 1 would
    // meet index 0 and the result would be false.
    for (std::size_t i = 0; i < std::size(kSettings); ++i)
        if (static_cast<std::size_t>(kSettings[i].id) != i) return false;
    return true;
}
// Without this, two swapped rows would still compile, and each of the two settings would quietly
// read and write the other's registry value.
static_assert(table_in_order(), "kSettings must list the settings in enumeration order");
// The order check sees only the rows that exist, so a row missing at the end would pass it and
// setting_info would index past the array. The last enumerator's number plus one is the row count
// needed. An enumerator added after UserResolvePc2PcAs has to take its place here, or the check
// would go on measuring against the old end.
static_assert(std::size(kSettings) == static_cast<std::size_t>(UserResolvePc2PcAs) + 1);

}  // namespace

// The span views the static table, so it stays valid for the whole run, and its rows come in
// enumeration order.
std::span<const SettingInfo> all_settings() {
    return kSettings;
}

const SettingInfo& setting_info(Setting id) {
    // ComPort is 0 and gives the first row. There is no range check: the compile-time checks cover
    // the named enumerators, but a Setting cast from some other number must be checked by the
    // caller first. The reference points into the static table and can be kept.
    return kSettings[static_cast<std::size_t>(id)];
}

HKEY setting_root_key(const SettingInfo& info) {
    // Makes the same choice as setting_key_path, and the two must stay in step: a user prefix
    // under HKEY_LOCAL_MACHINE would name a different key.
    return info.root == SettingRoot::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::string setting_key_path(const SettingInfo& info) {
    // The prefix becomes a std::string first because two C strings cannot be joined with +. A user
    // row with kNet gives "SOFTWARE\Kadrix\NetVeil32".
    return std::string(info.root == SettingRoot::Machine ? kMachinePrefix : kUserPrefix) +
           info.sub_key;
}

}  // namespace mv::hidden
