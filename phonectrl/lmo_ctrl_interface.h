// The phone control's COM identity and its dual interface ILmoCtrl: every
// member is reached through IDispatch by its dispatch id (1-35), and, in
// the same process, through these virtual functions in that order. The
// events are the dispatch interface _PvPhCtrlEvents (ids 1-6).
#pragma once

#include "platform/com/dispatch.h"

namespace mv::phonectrl {

// These four ids share the last three GUID fields and differ only in the first, 0x85D78852, 54, 5F
// and 60. Hosts find the control and ask for its interfaces by these values, so a changed digit
// makes existing clients fail to create it or to query it.
inline constexpr GUID kLibidPvPhCtrl = {
    0x85D78852, 0x14B2, 0x11D2, {0x87, 0x7F, 0x00, 0x40, 0x95, 0x03, 0x74, 0xCF}};
// Names the creatable class; the type library ties this id to ILmoCtrl as its interface and to
// _PvPhCtrlEvents as its event source.
inline constexpr CLSID kClsidLmoCtrl = {
    0x85D78860, 0x14B2, 0x11D2, {0x87, 0x7F, 0x00, 0x40, 0x95, 0x03, 0x74, 0xCF}};
// Must change if the functions, their order or their parameters ever change, since a COM interface
// is a fixed contract under its IID.
inline constexpr IID kIidILmoCtrl = {
    0x85D7885F, 0x14B2, 0x11D2, {0x87, 0x7F, 0x00, 0x40, 0x95, 0x03, 0x74, 0xCF}};
// The id of the outgoing interface: the host implements it and the control calls it, so no C++
// struct for it stands beside ILmoCtrl here.
inline constexpr IID kDiidPvPhCtrlEvents = {
    0x85D78854, 0x14B2, 0x11D2, {0x87, 0x7F, 0x00, 0x40, 0x95, 0x03, 0x74, 0xCF}};

inline constexpr const char* kProgId = "LmoCtrl.LmoCtrl.1";
// Clients that do not care about the version create the control by this name, as the tests do with
// a second control.
inline constexpr const char* kVersionIndependentProgId = "LmoCtrl.LmoCtrl";

// The order of declaration is the order of the virtual table, so a new member may only go at the
// end. Position and dispatch id part ways after 21: the ids run to 35, but 21 and 22 each take two
// functions, which makes 37 functions in all.
struct ILmoCtrl : IDispatch {
    virtual HRESULT Open() = 0;                                               // 1
    virtual HRESULT Close() = 0;                                              // 2
    virtual HRESULT Command(LONG code, LONG data) = 0;                        // 3
    virtual HRESULT Play(BSTR file_name, LONG loops) = 0;                     // 4
    virtual HRESULT StopPlaying() = 0;                                        // 5
    virtual HRESULT get_WaveOutID(LONG* value) = 0;                           // 6
    virtual HRESULT get_WaveInID(LONG* value) = 0;                            // 7
    virtual HRESULT get_MixerID(LONG* value) = 0;                             // 8
    virtual HRESULT Record(BSTR file_name, LONG format, LONG max_time) = 0;   // 9
    virtual HRESULT StopRecording() = 0;                                      // 10
    virtual HRESULT Dial(BSTR digits) = 0;                                    // 11
    virtual HRESULT Call(BSTR address) = 0;                                   // 12
    virtual HRESULT Answer() = 0;                                             // 13
    virtual HRESULT HangUp() = 0;                                             // 14
    virtual HRESULT get_Version(LONG* value) = 0;                             // 15
    virtual HRESULT get_IsOpen(LONG* value) = 0;                              // 16
    // A property that takes an argument: a dispatch caller passes the code as the argument of a
    // property get, not of a method call.
    virtual HRESULT get_Query(LONG code, LONG* value) = 0;                    // 17
    virtual HRESULT PlayTone(LONG tone) = 0;                                  // 18
    virtual HRESULT ConfigWave() = 0;                                         // 19
    virtual HRESULT ConfigDevice() = 0;                                       // 20
    virtual HRESULT get_WaveInGain(LONG* value) = 0;                          // 21
    // Shares id 21 with the getter above; the flags of the Invoke call, get or put, decide which
    // of the two functions runs.
    virtual HRESULT put_WaveInGain(LONG value) = 0;                           // 21
    virtual HRESULT get_WaveOutVolume(LONG* value) = 0;                       // 22
    virtual HRESULT put_WaveOutVolume(LONG value) = 0;                        // 22
    virtual HRESULT PausePlaying() = 0;                                       // 23
    virtual HRESULT RestartPlaying() = 0;                                     // 24
    virtual HRESULT ResetPlaying() = 0;                                       // 25
    virtual HRESULT PauseRecording() = 0;                                     // 26
    virtual HRESULT RestartRecording() = 0;                                   // 27
    virtual HRESULT ResetRecording() = 0;                                     // 28
    virtual HRESULT get_IsMervantoDeviceOpen(LONG* value) = 0;                // 29
    virtual HRESULT GenerateCallerID(BSTR number, BSTR date, BSTR name) = 0;  // 30
    virtual HRESULT SetVMW(LONG on) = 0;                                      // 31
    virtual HRESULT MonitorTonesAdd(LONG tone_id, LONG duration, LONG frequency1, LONG frequency2,
                                    LONG frequency3) = 0;  // 32
    virtual HRESULT MonitorTonesRemove(LONG tone_id) = 0;  // 33
    virtual HRESULT MonitorTonesRemoveAll() = 0;           // 34
    virtual HRESULT MonitorSilence(LONG tone_id) = 0;      // 35

  protected:
    // Protected and not virtual, so nobody can delete an object through this interface pointer;
    // its lifetime ends through Release.
    ~ILmoCtrl() = default;
};

}  // namespace mv::phonectrl
