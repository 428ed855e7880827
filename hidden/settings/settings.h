// The settings the hidden application reads and writes: one table of every
// value with its registry place, exact name (the spelling is part of the
// interface that other programs and installers rely on), type and default.
//
// Machine values live under HKLM "SOFTWARE\Porvent\Lumora\<sub-key>", user
// values under HKCU "SOFTWARE\Kadrix\<sub-key>". A missing key or value reads
// as its default.
#pragma once

#include <span>
#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

enum class Setting {
    // Machine, PvHide32.
    ComPort,
    HandleUsb,
    AutoStartTimeout,
    AutoStartReloadTimeout,
    DebounceAfterOffHook,
    HeadsetOverridesSet,
    ShowStatusTips,
    IncomingRingsTimeout,
    HandleBtCallerId,
    PstnLineAlwaysConnected,
    RelayHookFlash,
    RelayPulseDialing,
    SendDtmfInIpCalls,
    HandleOffHookFullDuplex,
    HangupPeriodOffHook,
    HangupPeriodOnHook,
    WaitWhenDialingFlash,
    WaitBeforeDialingFlash,
    WaitAfterDialingFlash,
    WaitWhenDialingDtmf,
    WaitWhenDialingComma,
    ThresholdVoiceDetection,
    ThresholdSilenceMonitoring,
    ThresholdToneMonitoring,
    ThresholdCallerIdGeneration,
    EnableCallerIdOnCallWaiting,
    GenerateCallerIdAsMdmf,
    GenerateCallerIdWithRing,
    GenerateVmwWithRing,
    DefaultHeadsetSwitching,
    AutoRepeatFirstInterval,
    AutoRepeatInterval,
    LogOffWhenDeviceOn,
    LogOffWhenQuindrelOn,
    StandbyWhenDeviceOn,
    StandbyWhenQuindrelOn,
    DisplayOldPnFormat,
    HotKeyCommandLine,
    PcmciaHelpUrl,
    DesktopHelpUrl,
    TestWizardPath,
    EnableManualConfiguration,
    ComAddress,
    ComIrq,
    PnpDevice,
    ShowWarnings,
    // Machine, PvHide32\Initialization.
    InitializationTotal,
    // Machine, NetVeil32 (the IP-telephony application's key).
    DefaultHandlerIsIp,
    LinesSwitchingDigit,
    Pc2PcPrefixDigit,
    StartDialingDigit,
    RingerPattern,
    RingerPattern1On,
    RingerPattern1Off,
    RingerPattern2On,
    RingerPattern2Off,
    IpAppPath,
    // Machine, NetVeil32\Resolving.
    SingleInterface,
    ResolveAllAs,
    ResolvePc2PcAs,
    // User, PvHide32.
    WaveOutVolume,
    WaveOutMute,
    WaveInGain,
    WaveInMute,
    WaveEchoCanceling,
    WaveCanSwitchLine,
    PstnLineExists,
    DisableDevice,
    AutoStartDevice,
    DeviceModel,
    DeviceRevision,
    DeviceBuild,
    DeviceCapabilities,
    ExtendedDeviceCapabilities,
    WaveOutDriverId,
    WaveInDriverId,
    MixerDriverId,
    SerialNumber,
    PartNumber,
    // User, NetVeil32 and NetVeil32\Resolving.
    UseOtherIpClient,
    UserResolveAllAs,
    UserResolvePc2PcAs,
};

enum class SettingRoot { Machine, User };
enum class SettingType { Dword, String };

struct SettingInfo {
    Setting id;
    SettingRoot root;
    const char* sub_key;  // below the root's "SOFTWARE\...\" prefix
    const char* name;
    SettingType type;
    DWORD default_value;       // DWORD settings
    const char* default_text;  // string settings
};

std::span<const SettingInfo> all_settings();
const SettingInfo& setting_info(Setting id);

// The registry root and full key path of a setting.
HKEY setting_root_key(const SettingInfo& info);
std::string setting_key_path(const SettingInfo& info);

// Reads and writes through the registry routines (one open, one value, close).
DWORD read_setting(Setting id);
// The same with a default of the caller's in place of the setting's own.
DWORD read_setting_or(Setting id, DWORD default_value);
std::string read_setting_text(Setting id);
bool write_setting(Setting id, DWORD value);
bool write_setting_text(Setting id, const std::string& value);

// The initialisation list: "Code%d" and "Data%d" under PvHide32\Initialization.
DWORD read_initialization_code(DWORD index);
DWORD read_initialization_data(DWORD index);

// The machine key prefix "SOFTWARE\Porvent\Lumora\" and the user prefix
// "SOFTWARE\Kadrix\".
inline constexpr const char* kMachinePrefix = "SOFTWARE\\Porvent\\Lumora\\";
inline constexpr const char* kUserPrefix = "SOFTWARE\\Kadrix\\";

}  // namespace mv::hidden
