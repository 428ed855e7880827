// The phone control class.
#include "phonectrl/lmo_ctrl.h"

#include <atomic>
#include <optional>
#include <span>
#include <string>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "phonectrl/control_values.h"
#include "phonectrl/event_mapping.h"
#include "phonectrl/hub_link.h"
#include "phonectrl/lmo_ctrl_interface.h"
#include "phonectrl/lmo_type_library.h"
#include "phonectrl/tone_monitor_table.h"
#include "platform/com/connection_point.h"
#include "platform/com/control_site.h"
#include "platform/com/error_text.h"
#include "platform/com/ole_control.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/ui/resources.h"
#include "platform/window/window.h"

namespace mv::phonectrl {
namespace {

namespace cc = client_command;
using com::Variant;

constexpr LONG kVersion = 67666;  // 0x10852
constexpr LONG kNaturalPixels = 32;
constexpr WORD kIconResource = 201;  // IDI_LMICON
constexpr int kIconPixels = 16;
constexpr int kIconOffset = 8;
constexpr UINT kTimerMs = 64;
constexpr int kOpenTries = 5;
constexpr DWORD kBusyWaitMs = 500;
constexpr DWORD kQueryRetryMs = 100;
constexpr int kQueryRetries = 10;

// Device queries of the gain and volume levels.
constexpr DWORD kQueryWaveInGain = 104;
constexpr DWORD kQueryWaveOutVolume = 120;
// Dialog selectors of command 4099.
constexpr DWORD kDeviceDialog = 1;
constexpr DWORD kVolumeDialog = 2;

// The sum is 0x20000 + 0x400 + 0x100 + 0x80 + 0x10 + 0x1 = 0x20591, which the assertion below pins
// at 132497. SETCLIENTSITEFIRST asks the container to hand over its site before anything else, and
// user_mode() depends on that site to tell design mode from run mode.
constexpr DWORD kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME |
                              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(kMiscStatus == 132497);

class LmoCtrl;

// What the controls of a process share.
struct ControlProcess {
    // Not a counted reference: teardown() clears it when the control it names goes, and
    // fire_ring_events takes a reference of its own around each use.
    LmoCtrl* event_target = nullptr;
    // The id and its thread belong together. SetTimer without a window makes a timer of the
    // calling thread, and KillTimer works on it from that thread alone, so both functions below
    // compare the thread before they kill. Zero means that no timer is current.
    UINT_PTR timer = 0;
    DWORD timer_thread = 0;
    // True while fire_ring_events is emptying the ring.
    bool draining = false;
    // Shared and long-lived because the mapper carries state from one ring entry to the next, such
    // as the last DTMF digit.
    EventMapper mapper;
    ToneMonitorTable tones;
};

ControlProcess& process() {
    static ControlProcess p;
    return p;
}

// Declared ahead because start_timer needs its address, while its body needs the complete LmoCtrl.
void fire_ring_events(HWND, UINT, UINT_PTR id, DWORD);

// Makes the calling thread the one on which events are fired; that thread has to run a message
// loop, since the ticks arrive as its messages. With no window SetTimer ignores the id passed and
// makes a new timer at each call, so an earlier one of this thread is killed first or two would
// tick. An earlier timer of another thread is merely replaced in the record and ends itself at its
// next tick.
void start_timer() {
    ControlProcess& p = process();
    if (p.timer && p.timer_thread == GetCurrentThreadId()) KillTimer(0, p.timer);
    p.timer = SetTimer(0, 0, kTimerMs, fire_ring_events);
    p.timer_thread = GetCurrentThreadId();
}

void stop_timer() {
    ControlProcess& p = process();
    // A timer of another thread notices at its next tick that it is no
    // longer the process's and ends itself.
    if (p.timer && p.timer_thread == GetCurrentThreadId()) KillTimer(0, p.timer);
    // Cleared whichever thread calls: a timer that could not be killed here no longer matches the
    // recorded id, which is how its next tick knows to stop.
    p.timer = 0;
}

// The control object. Calls come in through the ILmoCtrl methods directly, or through Invoke,
// which checks the arguments and has run() call those same methods. They become requests of the
// process's one HubLink, sent on the calling thread. Events take the other way: Open makes the
// control the event target and starts the timer, whose ticks take entries from the link's ring,
// map them and call fire() on the target. Several controls can exist, but link, timer, event
// target and tone table are common to them, so an Open or Close on one is felt by the others.
class LmoCtrl final : public com::DispatchImpl<ILmoCtrl>,
                      public IConnectionPointContainer,
                      public ISupportErrorInfo,
                      public IOleObject,
                      public IViewObject,
                      public IOleInPlaceObject,
                      public IPersistStreamInit,
                      public IDataObject,
                      public ISpecifyPropertyPages,
                      public IQuickActivate {
  public:
    // Both connection points get this object as their container. The count taken here is given
    // back in the destructor, and lmo_ctrl_can_unload relies on the pair.
    LmoCtrl() : events_(this, kDiidPvPhCtrlEvents), notify_(this, IID_IPropertyNotifySink) {
        control_module().object_made();
    }

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = interface_of(iid);
        if (!*object) return E_NOINTERFACE;
        // The reference is added after the lookup succeeded; on failure the caller's pointer has
        // been set to null and the count is unchanged.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) {
            // Teardown comes before the delete, so that sinks, timer and site are let go while the
            // object is still whole.
            teardown();
            delete this;
        }
        return n;
    }

    // IDispatch
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return com::ids_of_names(lmo_interface(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT* arg_error) override;

    // ILmoCtrl
    HRESULT Open() override;
    HRESULT Close() override;
    // Sends whatever code and data the caller gives, without the range checks that the named
    // members make.
    HRESULT Command(LONG code, LONG data) override {
        return command(static_cast<DWORD>(code), static_cast<DWORD>(data));
    }
    HRESULT Play(BSTR file_name, LONG loops) override {
        const std::string name = string_argument(file_name);
        return text_data_command(cc::kPlayWav, static_cast<DWORD>(loops), name);
    }
    HRESULT StopPlaying() override { return command(cc::kStopPlaying); }
    HRESULT get_WaveOutID(LONG* value) override { return device_id(cc::kWaveOutDevice, value); }
    HRESULT get_WaveInID(LONG* value) override { return device_id(cc::kWaveInDevice, value); }
    HRESULT get_MixerID(LONG* value) override { return device_id(cc::kMixerDevice, value); }
    HRESULT Record(BSTR file_name, LONG format, LONG max_time) override {
        // Format and time limit travel packed in the one parameter, because the block's data is
        // taken by the file name. A value out of range yields nothing here, and no request is
        // made.
        const auto parameter = record_parameter(format, max_time);
        if (!parameter) return S_FALSE;
        const std::string name = string_argument(file_name);
        return text_data_command(cc::kRecordWav, *parameter, name);
    }
    HRESULT StopRecording() override { return command(cc::kStopRecording); }
    HRESULT Dial(BSTR digits) override {
        return text_command(cc::kDialDigits, string_argument(digits));
    }
    HRESULT Call(BSTR address) override {
        return text_command(cc::kMakeCall, string_argument(address));
    }
    HRESULT Answer() override { return command(cc::kAnswer); }
    HRESULT HangUp() override { return command(cc::kHangUp); }
    HRESULT get_Version(LONG* value) override {
        if (!value) return E_POINTER;
        *value = kVersion;
        return S_OK;
    }
    // Reads the flag kept in this process and sends no request; get_IsMervantoDeviceOpen asks the
    // hidden application instead.
    HRESULT get_IsOpen(LONG* value) override {
        if (!value) return E_POINTER;
        *value = HubLink::instance().device_open() ? 1 : 0;
        return S_OK;
    }
    HRESULT get_Query(LONG code, LONG* value) override;
    HRESULT PlayTone(LONG tone) override {
        return command(cc::kPlayTone, static_cast<DWORD>(tone));
    }
    HRESULT ConfigWave() override { return command(cc::kOpenDialog, kVolumeDialog); }
    HRESULT ConfigDevice() override { return command(cc::kOpenDialog, kDeviceDialog); }
    HRESULT get_WaveInGain(LONG* value) override { return get_level(kQueryWaveInGain, value); }
    HRESULT put_WaveInGain(LONG value) override {
        return put_level(device_command::kWaveInGainLevel, value);
    }
    HRESULT get_WaveOutVolume(LONG* value) override {
        return get_level(kQueryWaveOutVolume, value);
    }
    HRESULT put_WaveOutVolume(LONG value) override {
        return put_level(device_command::kWaveOutVolumeLevel, value);
    }
    HRESULT PausePlaying() override { return command(cc::kPausePlayback); }
    HRESULT RestartPlaying() override { return command(cc::kRestartPlayback); }
    HRESULT ResetPlaying() override { return command(cc::kResetPlayback); }
    HRESULT PauseRecording() override { return command(cc::kPauseRecording); }
    HRESULT RestartRecording() override { return command(cc::kRestartRecording); }
    HRESULT ResetRecording() override { return command(cc::kResetRecording); }
    HRESULT get_IsMervantoDeviceOpen(LONG* value) override;
    HRESULT GenerateCallerID(BSTR number, BSTR date, BSTR name) override;
    // Any nonzero value counts as on and is sent as 255.
    HRESULT SetVMW(LONG on) override { return command(cc::kGenerateMessageWaiting, on ? 255 : 0); }
    HRESULT MonitorTonesAdd(LONG tone_id, LONG duration, LONG f1, LONG f2, LONG f3) override {
        // The table is changed first and then sent whole. When the entry is refused nothing is
        // sent, so the hidden application keeps the table it had.
        if (!process().tones.add(static_cast<DWORD>(tone_id), static_cast<DWORD>(duration),
                                 static_cast<DWORD>(f1), static_cast<DWORD>(f2),
                                 static_cast<DWORD>(f3)))
            return S_FALSE;
        return send_tone_table();
    }
    HRESULT MonitorTonesRemove(LONG tone_id) override {
        // The table is sent again without asking whether the id was in it.
        process().tones.remove(static_cast<DWORD>(tone_id));
        return send_tone_table();
    }
    HRESULT MonitorTonesRemoveAll() override {
        // An emptied table goes as the command with parameter 0 and no data. When clear() reports
        // false no request is made and the call still succeeds, even with the link down.
        return process().tones.clear() ? command(cc::kMonitorTones) : S_OK;
    }
    // Silence is a table entry with duration 700 and all three frequencies 0. It shares the table
    // with the tones, so MonitorTonesRemove with the same id takes it out.
    HRESULT MonitorSilence(LONG tone_id) override { return MonitorTonesAdd(tone_id, 700, 0, 0, 0); }

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        *point = nullptr;
        // Two points are offered: the control's events and property change notifications. The
        // conditional picks a member of this object, so the reference added below is what the
        // caller must release.
        com::ConnectionPoint* found = iid == events_.iid()   ? &events_
                                      : iid == notify_.iid() ? &notify_
                                                             : nullptr;
        if (!found) return CONNECT_E_NOCONNECTION;
        found->AddRef();
        *point = found;
        return S_OK;
    }

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        // Only the control's own interface is named as one that sets error information.
        return iid == kIidILmoCtrl ? S_OK : S_FALSE;
    }

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override { return site_.set(site); }
    HRESULT GetClientSite(IOleClientSite** site) override { return site_.get(site); }
    // The container's close, an overload unrelated to Close() of ILmoCtrl: it leaves the device,
    // the link and the timer as they are.
    HRESULT Close(DWORD) override { return S_OK; }
    HRESULT SetExtent(DWORD aspect, const SIZEL* size) override {
        if (!size) return E_POINTER;
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        // The control keeps its natural size.
        const LONG natural = himetric_from_pixels(kNaturalPixels);
        // Both sides must match exactly. A container that passes back what GetExtent gave it
        // succeeds, since the two methods compute the size in the same way.
        return size->cx == natural && size->cy == natural ? S_OK : E_FAIL;
    }
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
        if (!size) return E_POINTER;
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        size->cx = size->cy = himetric_from_pixels(kNaturalPixels);
        return S_OK;
    }
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = aspect == DVASPECT_CONTENT ? kMiscStatus : 0;
        return S_OK;
    }

    // IViewObject: the icon 201 of 16 x 16 pixels, 8 pixels in from the
    // rectangle's top left (the control is invisible at run time, so it
    // shows in design mode).
    HRESULT Draw(DWORD aspect, HDC dc, const RECT* bounds) override {
        if (!bounds) return E_POINTER;
        if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
        // Loaded without LR_SHARED, so this call owns the icon and must destroy it, whether or not
        // the drawing succeeds.
        const HICON icon = static_cast<HICON>(LoadImage(control_module().instance(),
                                                        MAKEINTRESOURCE(kIconResource), IMAGE_ICON,
                                                        kIconPixels, kIconPixels, LR_DEFAULTCOLOR));
        if (!icon) {
            com::set_error_text("Failed to load icon IDI_LMICON");
            return E_FAIL;
        }
        const BOOL drawn = DrawIconEx(dc, bounds->left + kIconOffset, bounds->top + kIconOffset,
                                      icon, kIconPixels, kIconPixels, 0, 0, DI_NORMAL);
        DestroyIcon(icon);
        return drawn ? S_OK : E_FAIL;
    }

    // The parts the control does not offer.
    HRESULT InPlaceDeactivate() override { return E_NOTIMPL; }
    HRESULT UIDeactivate() override { return E_NOTIMPL; }
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }
    HRESULT QueryGetData(UINT) override { return E_NOTIMPL; }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT SetContentExtent(const SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetContentExtent(SIZEL*) override { return E_NOTIMPL; }

    // Fires one mapped event to the connected sinks.
    void fire(const FiredEvent& e);

  private:
    // Private, so that outside code cannot delete a control and has to go through Release().
    ~LmoCtrl() { control_module().object_gone(); }

    // Gives the pointer for an interface without counting a reference. The casts matter: each base
    // has its own vtable pointer, and a bare cast to IUnknown would be ambiguous among them.
    // IUnknown is answered through ILmoCtrl every time, because COM compares IUnknown pointers to
    // decide whether two interfaces belong to one object.
    void* interface_of(REFIID iid) {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIidILmoCtrl)
            return static_cast<ILmoCtrl*>(this);
        if (iid == IID_IConnectionPointContainer)
            return static_cast<IConnectionPointContainer*>(this);
        if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
        if (iid == IID_IOleObject) return static_cast<IOleObject*>(this);
        if (iid == IID_IViewObject) return static_cast<IViewObject*>(this);
        if (iid == IID_IOleInPlaceObject) return static_cast<IOleInPlaceObject*>(this);
        if (iid == IID_IPersistStreamInit) return static_cast<IPersistStreamInit*>(this);
        if (iid == IID_IDataObject) return static_cast<IDataObject*>(this);
        if (iid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
        if (iid == IID_IQuickActivate) return static_cast<IQuickActivate*>(this);
        return nullptr;
    }

    // The container's ambient UserMode; run mode without a site or an
    // answer.
    bool user_mode() const;
    void teardown();

    // A command whose answer is not used: S_OK when it was delivered.
    HRESULT command(DWORD code, DWORD parameter = 0, const void* data = nullptr,
                    std::size_t length = 0) {
        // The test is whether an answer exists, not what it is: an answer of 0 or of an error code
        // still gives S_OK.
        return HubLink::instance().send(request_class::kCommand, 0, code, parameter, data, length)
                   ? S_OK
                   : S_FALSE;
    }
    // A command whose data is a text and its zero; S_FALSE, nothing sent,
    // when the two do not fit the block's data.
    HRESULT text_data_command(DWORD code, DWORD parameter, const std::string& text) {
        // Checked here because the link would cut longer data and so lose the closing zero. With
        // 512 bytes of data a text of 511 characters just fits, and one of 512 is refused.
        if (text.size() + 1 > kCommandDataSize) return S_FALSE;
        return command(code, parameter, text.c_str(), text.size() + 1);
    }
    // The same with the text's length (the zero counted) as the parameter.
    HRESULT text_command(DWORD code, const std::string& text) {
        // The digits "5551234" are 7 characters, so the parameter is 8 and 8 bytes of data follow.
        return text_data_command(code, static_cast<DWORD>(text.size() + 1), text);
    }
    // Sends the complete table, with its size in bytes as the parameter, so the receiver needs no
    // knowledge of what changed.
    HRESULT send_tone_table() {
        const auto bytes = process().tones.bytes();
        return command(cc::kMonitorTones, static_cast<DWORD>(bytes.size()), bytes.data(),
                       bytes.size());
    }
    // Hands back the raw answer, for callers that need its value; empty means undelivered, which
    // differs from an answer of 0.
    std::optional<LONG> query(DWORD code) {
        return HubLink::instance().send(request_class::kCommand, 0, code, 0);
    }
    // A query that brings the link up for itself when it is down.
    std::optional<LONG> query_with_link(DWORD code);
    HRESULT device_id(DWORD code, LONG* value);
    HRESULT get_level(DWORD query_code, LONG* value);
    HRESULT put_level(DWORD command_code, LONG level);
    HRESULT run(const com::CheckedCall& call, VARIANT* result);

    // Starts at 1, the creator's reference, so create_lmo_ctrl adds none.
    std::atomic<ULONG> refs_{1};
    com::ConnectionPoint events_;
    com::ConnectionPoint notify_;
    com::ControlSite site_;
};

// Asks the site at each call and keeps nothing, so the result follows the container's present mode
// and falls back to run mode once the site is gone.
bool LmoCtrl::user_mode() const {
    return site_.ambient_user_mode().value_or(true);
}

// Runs once, from the last Release(). The site has to be dropped last, because user_mode() reads
// it to decide about the link: with the site gone first, a control in design mode would pass for
// one in run mode and disconnect the link of the process.
void LmoCtrl::teardown() {
    ControlProcess& p = process();
    HubLink& link = HubLink::instance();
    if (user_mode() && link.connected()) link.disconnect();
    if (p.event_target == this) {
        // No event reaches a control that is going.
        stop_timer();
        // A drain in progress looks at this pointer before it takes another entry, so clearing it
        // also ends that loop.
        p.event_target = nullptr;
    }
    events_.unadvise_all();
    notify_.unadvise_all();
    site_.set(nullptr);
}

HRESULT LmoCtrl::Open() {
    ControlProcess& p = process();
    HubLink& link = HubLink::instance();
    // Set before the mode and the link are looked at, so the control becomes the event target even
    // when the open then fails.
    p.event_target = this;
    const bool user = user_mode();
    if (!user) return S_FALSE;  // design mode: no link
    if (!link.connect()) return S_FALSE;
    // Started once the link is up, on the calling thread, which is therefore the thread where the
    // events will fire.
    start_timer();
    // Drops what the ring still holds from before, so that the first events fired belong to this
    // open.
    link.ring().discard();
    std::optional<LONG> answer;
    // Only a busy answer is worth another try; no answer or any other answer ends the loop. The
    // last try is not followed by a wait, so five busy answers cost 4 x 500 = 2000 ms, during
    // which the calling thread is blocked.
    for (int i = 0; i < kOpenTries; ++i) {
        answer = link.send(request_class::kOpenPlug, 0, 0, 0);
        if (!answer || static_cast<DWORD>(*answer) != cmd_result::kBusy) break;
        if (i + 1 < kOpenTries) Sleep(kBusyWaitMs);
    }
    if (answer && static_cast<DWORD>(*answer) == cmd_result::kOpened) {
        link.set_device_open(true);
        return S_OK;
    }
    // The open failed, so the link and the timer made above are taken down again.
    link.disconnect();
    stop_timer();
    return S_FALSE;
}

// When the device does not close, the flag, the link and the timer stay as they were, so events go
// on and Close can be called again.
HRESULT LmoCtrl::Close() {
    HubLink& link = HubLink::instance();
    if (!link.close_device()) return S_FALSE;
    // Cleared before the disconnect, which otherwise would find the device marked open and ask to
    // close it a second time.
    link.set_device_open(false);
    if (user_mode()) link.disconnect();
    stop_timer();
    return S_OK;
}

// A link that is already up is used and left up. Otherwise one is made for this single query and
// taken down again, so that asking for a device id does not keep a client slot. If the hidden
// application is not running, this call fails but has it started, and a later call can succeed.
std::optional<LONG> LmoCtrl::query_with_link(DWORD code) {
    HubLink& link = HubLink::instance();
    if (link.connected()) return query(code);
    if (!user_mode() || !link.connect()) return std::nullopt;
    const auto answer = query(code);
    link.disconnect();
    return answer;
}

HRESULT LmoCtrl::device_id(DWORD code, LONG* value) {
    if (!value) return E_POINTER;
    const auto answer = query_with_link(code);
    *value = answer ? *answer : -1;
    // An undelivered query and an answer of -1 look the same to the caller: the value is -1 and
    // the result S_FALSE.
    return answer && *answer != -1 ? S_OK : S_FALSE;
}

HRESULT LmoCtrl::get_IsMervantoDeviceOpen(LONG* value) {
    if (!value) return E_POINTER;
    // The answer is passed on as it is, not reduced to 0 or 1. A value of 0 with S_FALSE means
    // that nothing could be asked.
    const auto answer = query_with_link(cc::kDeviceInUse);
    *value = answer ? *answer : 0;
    return answer ? S_OK : S_FALSE;
}

// Uses the link as it stands and does not bring one up, so it answers S_FALSE with value 0 while
// the process is not connected. For codes other than the two status queries below the first answer
// is final.
HRESULT LmoCtrl::get_Query(LONG code, LONG* value) {
    if (!value) return E_POINTER;
    *value = 0;
    const DWORD c = static_cast<DWORD>(code);
    auto answer = query(c);
    if (!answer) return S_FALSE;
    if (c == device_command::kQueryHookStatus || c == device_command::kQueryHeadsetStatus) {
        // A device that has not answered yet gives a value of 0xFFFF0000
        // and above: asked again, ten times at most.
        for (int retry = 0; static_cast<DWORD>(*answer) >= 0xFFFF0000u; ++retry) {
            // The first query is followed by up to ten more, 100 ms apart, so a silent device
            // costs about one second. When retry reaches 10 the fixed value for that query stands
            // in for the answer and the call succeeds. Taken as a LONG, the range that is retried
            // is -65536 to -1.
            if (retry == kQueryRetries) {
                *answer = c == device_command::kQueryHookStatus ? 71 : 24;
                break;
            }
            Sleep(kQueryRetryMs);
            answer = query(c);
            // The link can go while this waits; the caller's value is then still the 0 set at the
            // start.
            if (!answer) return S_FALSE;
        }
    }
    *value = *answer;
    return S_OK;
}

// The query needs a link that is already up. The device's number is converted to the control's own
// scale, the same 0 to 32 that put_level accepts.
HRESULT LmoCtrl::get_level(DWORD query_code, LONG* value) {
    if (!value) return E_POINTER;
    *value = 0;
    const auto answer = query(query_code);
    // A negative answer is the hidden application's failure, not a level.
    if (!answer || *answer < 0) return S_FALSE;
    *value = level_from_device(static_cast<DWORD>(*answer));
    return S_OK;
}

HRESULT LmoCtrl::put_level(DWORD command_code, LONG level) {
    // Converts the level to the device's scale; a level outside 0 to 32 gives nothing and is
    // refused before any request.
    const auto device = device_level(level);
    if (!device) return S_FALSE;
    return command(command_code, *device);
}

// The three texts are joined into one, and the limit of the block applies to the joined text: each
// part may be short enough and the whole still be refused.
HRESULT LmoCtrl::GenerateCallerID(BSTR number, BSTR date, BSTR name) {
    const std::string text =
        caller_id_text(string_argument(number), string_argument(date), string_argument(name));
    return text_command(cc::kGenerateCallerId, text);
}

HRESULT LmoCtrl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT* arg_error) {
    com::CheckedCall call;
    // Checks id, call kind and arguments against the same member table that names the ids. run()
    // reads the arguments without further tests, so nothing may reach it that has not passed here.
    if (const HRESULT hr = com::check_call(lmo_interface(), id, flags, params, &call, arg_error);
        FAILED(hr))
        return hr;
    return run(call, result);
}

// The case numbers are the dispatch ids of the table behind lmo_interface(), so a member added
// there needs its case here; without one the call answers DISP_E_MEMBERNOTFOUND. n and s read an
// argument as a number or a string by position and rely on check_call for its type and presence.
HRESULT LmoCtrl::run(const com::CheckedCall& c, VARIANT* result) {
    auto n = [&c](std::size_t i) { return c.args[i]->lVal; };
    auto s = [&c](std::size_t i) { return c.args[i]->bstrVal; };
    const bool get = c.member->kind == com::MemberKind::Get;
    LONG out = 0;
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    switch (c.member->id) {
        case 1:
            hr = Open();
            break;
        case 2:
            hr = Close();
            break;
        case 3:
            hr = Command(n(0), n(1));
            break;
        case 4:
            hr = Play(s(0), n(1));
            break;
        case 5:
            hr = StopPlaying();
            break;
        case 6:
            hr = get_WaveOutID(&out);
            break;
        case 7:
            hr = get_WaveInID(&out);
            break;
        case 8:
            hr = get_MixerID(&out);
            break;
        case 9:
            hr = Record(s(0), n(1), n(2));
            break;
        case 10:
            hr = StopRecording();
            break;
        case 11:
            hr = Dial(s(0));
            break;
        case 12:
            hr = Call(s(0));
            break;
        case 13:
            hr = Answer();
            break;
        case 14:
            hr = HangUp();
            break;
        case 15:
            hr = get_Version(&out);
            break;
        case 16:
            hr = get_IsOpen(&out);
            break;
        case 17:
            hr = get_Query(n(0), &out);
            break;
        case 18:
            hr = PlayTone(n(0));
            break;
        case 19:
            hr = ConfigWave();
            break;
        case 20:
            hr = ConfigDevice();
            break;
        case 21:
            // Reading and writing this property share one id, so the member's kind decides between
            // them; the same goes for the next case.
            hr = get ? get_WaveInGain(&out) : put_WaveInGain(n(0));
            break;
        case 22:
            hr = get ? get_WaveOutVolume(&out) : put_WaveOutVolume(n(0));
            break;
        case 23:
            hr = PausePlaying();
            break;
        case 24:
            hr = RestartPlaying();
            break;
        case 25:
            hr = ResetPlaying();
            break;
        case 26:
            hr = PauseRecording();
            break;
        case 27:
            hr = RestartRecording();
            break;
        case 28:
            hr = ResetRecording();
            break;
        case 29:
            hr = get_IsMervantoDeviceOpen(&out);
            break;
        case 30:
            hr = GenerateCallerID(s(0), s(1), s(2));
            break;
        case 31:
            hr = SetVMW(n(0));
            break;
        case 32:
            hr = MonitorTonesAdd(n(0), n(1), n(2), n(3), n(4));
            break;
        case 33:
            hr = MonitorTonesRemove(n(0));
            break;
        case 34:
            hr = MonitorTonesRemoveAll();
            break;
        case 35:
            hr = MonitorSilence(n(0));
            break;
    }
    // S_FALSE counts as success here, so a refused read still returns its value: WaveOutID without
    // a link gives -1 to a script. Methods and property writes leave the result untouched.
    // VariantClear looks at the old content, so the caller's VARIANT must have been initialised.
    if (get && result && SUCCEEDED(hr)) {
        VariantClear(result);
        result->vt = VT_I4;
        result->lVal = out;
    }
    return hr;
}

// Builds as many arguments as the event takes: the first number for all, the second for the short
// and long events, the data bytes for the long event alone.
void LmoCtrl::fire(const FiredEvent& e) {
    Variant args[3];
    std::size_t count = 1;
    args[0] = Variant(e.first);
    if (e.id == control_event::kShortEvent || e.id == control_event::kLongEvent) {
        args[1] = Variant(e.second);
        count = 2;
    }
    if (e.id == control_event::kLongEvent) {
        args[2] = Variant::bytes(e.text);
        count = 3;
    }
    // Plain structures with no clean-up of their own. What they point to is held by args, which
    // stays in scope until the sinks have been called.
    VARIANT values[3];
    for (std::size_t i = 0; i < count; ++i) values[i] = args[i].value();
    events_.fire(e.id, std::span<const VARIANT>(values, count));
}

// Every 64 ms on the thread that opened the device: the ring's events,
// oldest first, to the event target.
void fire_ring_events(HWND, UINT, UINT_PTR id, DWORD) {
    ControlProcess& p = process();
    // The tick comes from a timer that was stopped or replaced. If thread A opened and then thread
    // B did, the record names B's timer, and A's next tick ends up here. This runs on the timer's
    // own thread, so KillTimer can work.
    if (id != p.timer || GetCurrentThreadId() != p.timer_thread) {
        KillTimer(0, id);
        return;
    }
    // A sink that runs a message loop of its own does not drain again
    // inside this drain.
    if (p.draining) return;
    p.draining = true;
    HubLink& link = HubLink::instance();
    const TraceSink trace = [&link](const std::string& line) { link.trace(line); };
    RingEntry entry;
    // The target is tested first, so with no target an entry stays in the ring instead of being
    // taken and lost. It is tested again for each entry, because a sink may have closed or
    // released the control meanwhile.
    while (p.event_target && link.ring().take(entry)) {
        // One entry can give several events or none.
        const auto events = p.mapper.map(entry, trace);
        LmoCtrl* target = p.event_target;
        // A sink may release the last outside reference to the control while it handles an event.
        // This one keeps the object alive until the loop over the entry's events is done. If the
        // Release below is then the last, teardown() clears the target and the drain ends.
        target->AddRef();
        // The target is compared before each event: when a sink makes another control open, the
        // rest of this entry's events are dropped rather than fired at the old target.
        for (const FiredEvent& e : events)
            if (p.event_target == target) target->fire(e);
        target->Release();
    }
    p.draining = false;
}

}  // namespace

// The cast goes through ILmoCtrl, as in interface_of, so the caller gets the same pointer that
// QueryInterface gives for IUnknown.
IUnknown* create_lmo_ctrl() {
    return static_cast<ILmoCtrl*>(new LmoCtrl);
}

HRESULT lmo_ctrl_can_unload() {
    if (control_module().can_unload() != S_OK) return S_FALSE;
    // A connected link has a reader thread running code of this module, so unloading must wait for
    // the disconnect even when no control is left.
    return HubLink::instance().connected() ? S_FALSE : S_OK;
}

}  // namespace mv::phonectrl
