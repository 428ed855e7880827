// The phone control's type library as static data.
#include "phonectrl/lmo_type_library.h"

#include <string>

#include "phonectrl/lmo_ctrl_interface.h"

namespace mv::phonectrl {
namespace {

using com::MemberInfo;
using com::MemberKind;
using com::ParamInfo;

// A member whose help text is "method Name: text" or "property Name: text".
MemberInfo member(DISPID id, MemberKind kind, const char* name, std::vector<ParamInfo> params,
                  const char* text) {
    // The prefix of the help text follows from the kind, so a get and a put of the same name both
    // say "property". For example, id 15 becomes "property Version: OCX version".
    const std::string word = kind == MemberKind::Method ? "method " : "property ";
    // Only a get has a result, a LONG. Methods and puts are described as giving nothing back,
    // although the C++ functions return an HRESULT, which a dispatch caller receives as the result
    // of Invoke itself.
    return {id,
            kind,
            name,
            std::move(params),
            kind == MemberKind::Get ? VT_I4 : VT_EMPTY,
            word + name + ": " + text};
}

// Takes the parameters by value and moves them on, so the lists written in the tables below are
// not copied again at each step.
MemberInfo method(DISPID id, const char* name, std::vector<ParamInfo> params, const char* text) {
    return member(id, MemberKind::Method, name, std::move(params), text);
}

MemberInfo get(DISPID id, const char* name, std::vector<ParamInfo> params, const char* text) {
    return member(id, MemberKind::Get, name, std::move(params), text);
}

// Needs no parameter list, as both writable properties take a single LONG. Its id must equal that
// of the matching get.
MemberInfo put(DISPID id, const char* name, const char* text) {
    return member(id, MemberKind::Put, name, {{"newVal", VT_I4}}, text);
}

// Does not go through member(), which would put "method " before the name, though an event is
// stored with the kind Method as well.
MemberInfo event(DISPID id, const char* name, std::vector<ParamInfo> params, const char* text) {
    return {id,       MemberKind::Method,
            name,     std::move(params),
            VT_EMPTY, std::string("event ") + name + ": " + text};
}

// Describes a LONG parameter; together with string_arg it covers the parameter types used by the
// members and the events.
ParamInfo long_arg(const char* name) {
    return {name, VT_I4};
}
ParamInfo string_arg(const char* name) {
    return {name, VT_BSTR};
}

// Built on the first call and kept until the process ends. Its address never changes, which
// matters because the type library stores a pointer to it.
const com::InterfaceInfo& interface_info() {
    // This table and ILmoCtrl describe the same members twice and must be changed together: ids,
    // parameter order and types have to agree with the virtual functions. Ids 21 and 22 stand here
    // twice, once as get and once as put, and Query is a get with a parameter. The flag after the
    // name is false here and true for the events, which have no virtual functions of their own.
    static const com::InterfaceInfo info{
        kIidILmoCtrl,
        "ILmoCtrl",
        false,
        "ILmoCtrl Interface",
        {
            method(1, "Open", {}, "Open the Mervanto hardware"),
            method(2, "Close", {}, "Close the Mervanto hardware"),
            method(3, "Command", {long_arg("dwCode"), long_arg("dwData")},
                   "Send a command to the Mervanto hardware"),
            method(4, "Play", {string_arg("szFileName"), long_arg("dwLoops")},
                   "Play a WAV file (szFileName) for (dwLoops) times"),
            method(5, "StopPlaying", {}, "Stop playing"),
            get(6, "WaveOutID", {}, "Wave-Out device ID"),
            get(7, "WaveInID", {}, "Wave-In device ID"),
            get(8, "MixerID", {}, "Mixer device ID"),
            method(9, "Record",
                   {string_arg("szFileName"), long_arg("dwFormat"), long_arg("dwMaxTime")},
                   "Record a WAV file (szFileName) in (dwFormat) for (dwMaxTime) seconds"),
            method(10, "StopRecording", {}, "Stop recording"),
            method(11, "Dial", {string_arg("szDigits")}, "Dial digits in input string"),
            method(12, "Call", {string_arg("szAddress")}, "Call number in input string"),
            method(13, "Answer", {}, "Answer a call"),
            method(14, "HangUp", {}, "Hang-Up"),
            get(15, "Version", {}, "OCX version"),
            get(16, "IsOpen", {}, "TRUE if device is open"),
            get(17, "Query", {long_arg("dwCode")}, "Reads Mervanto data item defined by (dwCode)"),
            method(18, "PlayTone", {long_arg("dwTone")},
                   "Generate tones (0-Dialtone, 1-Busy, 2-Ringback, 3-Reorder)"),
            method(19, "ConfigWave", {}, "Display Volume & Gain control dialog"),
            method(20, "ConfigDevice", {}, "Display Device configuration dialog"),
            get(21, "WaveInGain", {}, "Audio-In gain (0-32)"),
            put(21, "WaveInGain", "Audio-In gain (0-32)"),
            get(22, "WaveOutVolume", {}, "Audio-Out volume (0-32)"),
            put(22, "WaveOutVolume", "Audio-Out volume (0-32)"),
            method(23, "PausePlaying", {}, "PAUSE wave file playing"),
            method(24, "RestartPlaying", {}, "RESTART wave file playing"),
            method(25, "ResetPlaying", {}, "RESET wave file playing"),
            method(26, "PauseRecording", {}, "PAUSE wave file recording"),
            method(27, "RestartRecording", {}, "RESTART wave file recording"),
            method(28, "ResetRecording", {}, "RESET wave file recording"),
            get(29, "IsMervantoDeviceOpen", {}, "Returns TRUE if Mervanto device is open"),
            method(30, "GenerateCallerID",
                   {string_arg("szNumber"), string_arg("szDate"), string_arg("szName")},
                   "Send caller-id data to attached handset"),
            method(31, "SetVMW", {long_arg("dwON")}, "Set Visual-Message-Waiting lamp on/off"),
            method(32, "MonitorTonesAdd",
                   {long_arg("dwToneID"), long_arg("dwDuration"), long_arg("dwFreq1"),
                    long_arg("dwFreq2"), long_arg("dwFreq3")},
                   "Add a tone entry for monitoring"),
            method(33, "MonitorTonesRemove", {long_arg("dwToneID")},
                   "Remove a tone entry from monitoring"),
            method(34, "MonitorTonesRemoveAll", {}, "Stop ALL tone monitoring"),
            method(35, "MonitorSilence", {long_arg("dwToneID")}, "Add silence monitoring"),
        },
    };
    return info;
}

// Describes what the host's sink receives. The ids and the order of the arguments are the contract
// with the host: ShortEvent arrives as id 1 with the code first and the data second.
const com::InterfaceInfo& events_info() {
    static const com::InterfaceInfo info{
        kDiidPvPhCtrlEvents,
        "_PvPhCtrlEvents",
        true,
        "_PvPhCtrlEvents Interface",
        {
            event(1, "ShortEvent", {long_arg("dwCode"), long_arg("dwData")},
                  "Nofities a hardware event"),
            event(2, "LongEvent", {long_arg("dwCode"), long_arg("dwSize"), string_arg("lpBuffer")},
                  "Nofities a hardware event with a buffer"),
            event(3, "PlayDone", {long_arg("dwSize")}, "Nofities that playing a WAV file was done"),
            event(4, "RecordDone", {long_arg("dwSize")},
                  "Nofities that recording a WAV file was done"),
            event(5, "WaveInGainChanged", {long_arg("dwNewGainVal")},
                  "Nofities a change in Audio-In gain"),
            event(6, "WaveOutVolumeChanged", {long_arg("dwNewVolumeVal")},
                  "Nofities a change in Audio-Out volume"),
        },
    };
    return info;
}

}  // namespace

// Gives code outside this file access to the table, which has internal linkage; each call returns
// the same object.
const com::InterfaceInfo& lmo_interface() {
    return interface_info();
}

const com::InterfaceInfo& lmo_events() {
    return events_info();
}

// Ties the two tables and the class together. The initialiser calls interface_info() and
// events_info(), so both exist before the library points to them, whichever accessor the program
// happens to call first.
const com::TypeLibrary& lmo_type_library() {
    // Holds pointers and no copies of the tables, which is sound because they are function-level
    // statics too. The class entry names ILmoCtrl as the interface to call and _PvPhCtrlEvents as
    // the one it fires, in this order; swapped, a host would connect its sink to the wrong one.
    static const com::TypeLibrary library{
        kLibidPvPhCtrl,
        "PVPHCTRLLib",
        1,
        0,
        {&interface_info(), &events_info()},
        {{kClsidLmoCtrl, "LmoCtrl", "LmoCtrl Class", &interface_info(), &events_info()}},
    };
    return library;
}

}  // namespace mv::phonectrl
