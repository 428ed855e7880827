// The device binding with the test USB device library loaded as KdxUSB.dll
// and multimedia devices the tests name: the route, the USB link and its
// queries, the USB event callback.
#include "hidden/binding/device_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "hidden/binding/audio_settings.h"
#include "hidden/binding/capability_cache.h"
#include "hidden/binding/device_queries.h"
#include "hidden/binding/usb_event_data.h"
#include "hidden/binding/usb_hot_key.h"
#include "hidden/calls/call_states.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_sender.h"
#include "hidden/settings/app_state.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/fake_multimedia.h"
#include "hidden/testing/test_usb_control.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/tray_icon.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

using testing::FakeDevices;
using testing::FakeMultimedia;

// The handle 0 stands for a mixer opened without a window to notify.
constexpr HWND kNoWindow = 0;
constexpr const char* kWaveMixer = "Mervanto NT Mixer 1.08.67";
// The fake multimedia numbers a handle as the mixer's index plus one, so index 1 is handle 2 and 0
// stays free for no mixer.
constexpr MixerHandle kWaveMixerHandle = 2;  // mixer 1
constexpr const char* kUsbAudio = "USB Audio Device";
constexpr MixerHandle kUsbMixerHandle = 3;  // mixer 2

// Sets up a USB model by default: a binding over named fake devices, the loaded test library, and
// a context that records what is dispatched and logged. Tests for the other models change
// state.com_port, which the binding reads anew for each command. The mutex guards the two records
// because events and log lines can come from the library's threads.
class DeviceBindingTest : public ::testing::Test {
  protected:
    DeviceBindingTest() : devices(std::make_shared<FakeDevices>()) {
        devices->mixers = {"Speakers", kWaveMixer, kUsbAudio};
        devices->wave_outs = {"Speakers", kUsbAudio};
        // The device lists are shared with the fake, so a test can still rename or add devices
        // after the binding has taken it over.
        binding = std::make_unique<DeviceBinding>(std::make_unique<FakeMultimedia>(devices));
        audio = std::make_unique<AudioSettings>(state, *binding);
        state.com_port = DeviceBinding::kUsbComPort;
        BindingContext ctx;
        ctx.state = &state;
        // Read at each call, so a test can turn the device on after the binding is attached.
        ctx.device_on = [this] { return on; };
        ctx.dispatch = [this](DWORD code, DWORD parameter) {
            std::lock_guard lock(mutex);
            dispatched.push_back({code, parameter});
        };
        // Joins the volume keys to the real AudioSettings, so the key tests run through the step,
        // the mixer and the registry.
        ctx.volume_key = [this](bool up) { audio->volume_key(up); };
        binding->attach(std::move(ctx));
        set_log_sink([this](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        });

        // The library must be in place and "Handle USB" set before loading, since
        // load_usb_library() returns at once when the setting is 0.
        EXPECT_TRUE(platform::install_system_files(mv::testing::program_dir() + "/test_usb"));
        write_setting(Setting::HandleUsb, 1);
        binding->load_usb_library();
        EXPECT_TRUE(binding->usb_library_loaded());
        // The control functions are exports of the library just loaded, so they can be looked up
        // only after the load, and the pointers hold only as long as it stays loaded.
        control("TestUsb_Clear", clear);
        control("TestUsb_Calls", calls_text);
        control("TestUsb_SetReply", set_reply);
        control("TestUsb_SetOpenAnswer", set_open_answer);
        control("TestUsb_SetCaps", set_caps);
        control("TestUsb_SetWaveOut", set_wave_out);
        control("TestUsb_Raise", raise);
    }
    ~DeviceBindingTest() override {
        // The binding goes first: closing and unloading can still log and dispatch through
        // callbacks that use this fixture. Then the sink, which captures this, is removed.
        binding.reset();
        set_log_sink(nullptr);
    }

    template <typename Fn>
    void control(const char* name, Fn& fn) {
        fn = reinterpret_cast<Fn>(GetProcAddress(binding->usb().module, name));
        // A failed assertion leaves just this helper, not the constructor that called it.
        ASSERT_NE(fn, nullptr) << name;
    }

    std::vector<std::string> calls() {
        std::string text(4096, '\0');
        const LONG n = calls_text(text.data(), static_cast<LONG>(text.size()));
        // The count is cut to 4095, so a text longer than the buffer cannot stretch the string
        // beyond what was written.
        text.resize(static_cast<std::size_t>(std::min<LONG>(n, 4095)));
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool called(const std::string& call) {
        // Compares whole lines, so the arguments must match too; logged() below looks for a part
        // of a line.
        for (const auto& c : calls())
            if (c == call) return true;
        return false;
    }
    bool logged(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::pair<DWORD, DWORD>> events() {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, so the caller can compare it while further events
        // arrive.
        return dispatched;
    }
    void clear_events() {
        std::lock_guard lock(mutex);
        dispatched.clear();
    }
    void open() {
        ASSERT_EQ(binding->send(wave_command::kOpenCom, 0), 0);
        // The calls made by opening are dropped, so that a test sees just those of its own
        // commands.
        clear();
    }

    // First member, so it is built before the constructor writes any setting and destroyed after
    // everything else here.
    mv::testing::ScopedTestRoot root;
    std::shared_ptr<FakeDevices> devices;
    // Declared before the binding, which keeps a pointer to it.
    AppState state;
    std::unique_ptr<DeviceBinding> binding;
    std::unique_ptr<AudioSettings> audio;
    bool on = false;
    std::mutex mutex;
    std::vector<std::pair<DWORD, DWORD>> dispatched;
    std::vector<std::string> log;

    TestUsbClearFn clear = nullptr;
    TestUsbCallsFn calls_text = nullptr;
    TestUsbSetReplyFn set_reply = nullptr;
    TestUsbSetOpenAnswerFn set_open_answer = nullptr;
    TestUsbSetCapsFn set_caps = nullptr;
    TestUsbSetWaveOutFn set_wave_out = nullptr;
    TestUsbRaiseFn raise = nullptr;
};

TEST_F(DeviceBindingTest, CommandPathChoosesUsbForComPort96Except4112And4097) {
    // With the USB device open, its commands are not turned away for a closed link.
    open();
    struct Case {
        DWORD com_port;
        DWORD command;
        bool to_wave_driver;  // else the USB library
    };
    const Case cases[] = {
        {96, wave_command::kComPort, true},
        {96, wave_command::kHiddenHandle, true},
        {96, 63, false},
        {96, 140, false},
        {96, 247, false},
        {96, wave_command::kSuspendCom, false},
        {1, 63, true},
        {1, wave_command::kComPort, true},
        {0, 140, true},
        {99, 63, true},
    };
    for (const Case& c : cases) {
        state.com_port = c.com_port;
        // The fake's list of commands grows over the whole loop, so each case checks that it got
        // exactly one longer and ends in its own command.
        const std::size_t before = devices->commands_to(kWaveMixerHandle).size();
        clear();
        binding->send(c.command, 5);
        const auto to_mixer = devices->commands_to(kWaveMixerHandle);
        const bool went_to_mixer = to_mixer.size() == before + 1 && to_mixer.back() == c.command;
        EXPECT_EQ(went_to_mixer, c.to_wave_driver) << c.command << " with Com-Port " << c.com_port;
        // The library must stay untouched on the wave driver's route. The reverse needs no check
        // of calls, since a USB command may end in the device's mixer instead of a library call.
        if (c.to_wave_driver) {
            EXPECT_TRUE(calls().empty()) << c.command;
        }
    }
    // Below 256 the USB path hands the command to PvDoCommand.
    state.com_port = 96;
    clear();
    binding->send(63, 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"PvDoCommand 63 0"});
}

TEST_F(DeviceBindingTest, WaveDriversMixerIsFoundByItsFamilyNameAndGivesTheVersion) {
    state.com_port = 1;
    devices->answers[4176] = 0;
    // The fake driver's answer must come back unchanged as the result of send().
    devices->answers[33] = 33;
    EXPECT_EQ(binding->send(33, 0), 33);
    EXPECT_EQ(binding->wave_driver_version(), "1.08.67");
    ASSERT_EQ(devices->opened.size(), 1u);
    // The wave driver's mixer is opened by its index 1 and without a window, unlike the USB mixer,
    // which is opened for the hidden window.
    EXPECT_EQ(devices->opened[0], (std::pair<UINT, HWND>{1, kNoWindow}));
    // The parameter travels as the second value of DRV_USER.
    EXPECT_EQ(devices->messages.back().param2, 0u);
    binding->send(140, 7);
    EXPECT_EQ(devices->messages.back().param2, 7u);
    EXPECT_EQ(devices->opened.size(), 1u) << "the mixer is opened once";
}

TEST_F(DeviceBindingTest, WithoutTheWaveDriversMixerTheRouteAnswersMinus2) {
    // Family mixer names are matched in exact case, so this one does not count, though a wave
    // device spelt so would.
    devices->mixers = {"Speakers", "Mervanto nt mixer 1.08.67"};  // wrong case
    state.com_port = 1;
    EXPECT_EQ(binding->send(63, 0), DeviceBinding::kNoRoute);
    EXPECT_FALSE(binding->find_wave_mixer());
    // The USB models still route their own commands without it.
    state.com_port = 96;
    // True without any mixer, because the USB path does not need it. The hidden-handle command
    // below still takes the wave driver's route and so finds nothing.
    EXPECT_TRUE(binding->find_wave_mixer());
    EXPECT_EQ(binding->send(wave_command::kHiddenHandle, 5), DeviceBinding::kNoRoute);
}

TEST_F(DeviceBindingTest, DeviceNumbersAreFoundByName) {
    devices->wave_outs = {"Speakers", "mervanto NT wave", "IP-TELEPHONY (Not active)", kUsbAudio};
    devices->wave_ins = {"Microphone", "Mervanto 95/98 Wave", kUsbAudio};
    // The library names wave-out 3, "USB Audio Device", as its own; the wave-in and mixer numbers
    // must follow from that name.
    set_wave_out(3);
    struct Case {
        DWORD com_port;
        DeviceKind kind;
        bool ip;
        LONG expected;
    };
    // The ip cases show the order of the choices: a mixer request ignores ip, while ip on Com-Port
    // 96 still finds the bridge device. No wave-in is called so, hence -1 and the log line checked
    // below.
    const Case cases[] = {
        {1, DeviceKind::WaveOut, false, 1},  // the family's wave device, any case
        {1, DeviceKind::WaveIn, false, 1},
        {1, DeviceKind::Mixer, false, 1},   // the family's mixer
        {1, DeviceKind::WaveOut, true, 2},  // the IP bridge device
        {1, DeviceKind::WaveIn, true, -1},
        {1, DeviceKind::Mixer, true, 1},
        {96, DeviceKind::WaveOut, false, 3},  // named as the USB device's wave-out
        {96, DeviceKind::WaveIn, false, 2},
        {96, DeviceKind::Mixer, false, 2},
        {96, DeviceKind::WaveOut, true, 2},
    };
    for (const Case& c : cases) {
        state.com_port = c.com_port;
        EXPECT_EQ(binding->find_device(c.kind, c.ip), c.expected)
            << c.com_port << " kind " << static_cast<int>(c.kind) << " ip " << c.ip;
    }
    EXPECT_TRUE(logged("!ERROR-Wave-Driver not found !!!"));
    // With just "Speakers" left neither the family's mixer nor any other match remains.
    devices->mixers = {"Speakers"};
    state.com_port = 1;
    EXPECT_EQ(binding->find_device(DeviceKind::Mixer, false), -1);
    EXPECT_TRUE(logged("!ERROR-Mixer-Driver not found !!!"));
}

TEST_F(DeviceBindingTest, UsbOpenAndClose) {
    EXPECT_EQ(binding->send(wave_command::kOpenCom, 0), 0);
    EXPECT_TRUE(binding->usb_open());
    EXPECT_EQ(binding->usb_version(), 2089);
    // Initialising comes before opening; closing below undoes the two in reverse.
    EXPECT_EQ(calls(), (std::vector<std::string>{"PvInitialize 17", "PvOpen"}));
    clear();
    EXPECT_EQ(binding->send(wave_command::kCloseCom, 0), 0);
    EXPECT_FALSE(binding->usb_open());
    EXPECT_EQ(calls(), (std::vector<std::string>{"PvClose 0", "PvShutdown 0"}));
    // The library version while closed: initialised and shut down again.
    clear();
    // The version can be asked without a device, so the library is initialised just for the
    // question and PvOpen is not called.
    EXPECT_EQ(binding->send(32, 0), 2089);
    EXPECT_EQ(calls(), (std::vector<std::string>{"PvInitialize 17", "PvShutdown 0"}));
}

TEST_F(DeviceBindingTest, UsbOpenThatGetsNoEvent127IsUndone) {
    // The library opens but raises no event 127, so the open waits out its time limit and then has
    // to undo both steps.
    set_open_answer(0);
    EXPECT_EQ(binding->send(wave_command::kOpenForQuery, 0), -1);
    EXPECT_FALSE(binding->usb_open());
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"PvInitialize 17", "PvOpen", "PvClose 0", "PvShutdown 0"}));
    // The library is free again for the next open.
    set_open_answer(1);
    // Succeeds only if the failed attempt left no half-open link behind.
    EXPECT_EQ(binding->send(wave_command::kOpenForQuery, 0), 0);
}

TEST_F(DeviceBindingTest, QueriesWhileTheUsbDeviceIsClosed) {
    // A closed link answers at once and without touching the library: -1 for queries 33 and 49, 0
    // for 8 and 1.
    EXPECT_EQ(binding->send(33, 0), -1);
    EXPECT_EQ(binding->send(8, 0), 0);
    EXPECT_EQ(binding->send(1, 0), 0);
    EXPECT_EQ(binding->send(49, 0), -1);
    EXPECT_TRUE(calls().empty());
}

TEST_F(DeviceBindingTest, QueriesAnswerTheirReplyEvents) {
    open();
    EXPECT_EQ(binding->send(1, 0), 0x04);
    EXPECT_EQ(binding->send(17, 0), 50);
    EXPECT_EQ(binding->send(8, 0), 0x04);
    EXPECT_EQ(binding->send(24, 0), 0x18);
    // The log line holds the awaited event code in hex and then the value of the reply.
    EXPECT_TRUE(logged(" *** Wait for event: ;E000000c0,00000004 ended OK"));
    // The reply ends the wait inside send(), and its value is the result; dispatching it as well
    // would tell it twice.
    EXPECT_TRUE(events().empty()) << "an awaited reply is not dispatched";
}

TEST_F(DeviceBindingTest, CapabilityReplyIsStoredInTheDeviceForm) {
    open();
    const BYTE usb_record[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    set_caps(usb_record);
    EXPECT_EQ(binding->send(33, 0), 33);
    // The library's thread fills the buffer under this lock, so reading it needs the lock too.
    std::lock_guard lock(state.buffers_mutex);
    EXPECT_EQ(state.long_event.length, 8u);
    // Each group of four bytes is turned round: 01 02 03 04 becomes 04 03 02 01. In the second
    // group the first byte, 08, is then the build and the other three, 07 06 05, form the extended
    // word.
    const BYTE device_form[8] = {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05};
    EXPECT_EQ(0, std::memcmp(state.long_event.data, device_form, 8));
    EXPECT_EQ(caps_from_long_event(state.long_event.data), (DeviceCaps{0x04030201, 0x070605, 8}));
}

TEST_F(DeviceBindingTest, QueryWithoutReplyTimesOut) {
    open();
    // Query 33 is accepted but gets no reply event, so the wait runs to its end.
    set_reply(33, 0, 0);
    EXPECT_EQ(binding->send(33, 0), -1);
    EXPECT_TRUE(logged("!*** Wait for event: ;E000000e2,00000000 timed-out"));
    // The next reply is taken as usual.
    EXPECT_EQ(binding->send(17, 0), 50);
}

// The queries with their cache over the USB path, the sending rules between.
class UsbQueriesTest : public DeviceBindingTest {
  protected:
    // The sender needs the finished binding, and the binding must not call it before it is built,
    // so it is set in the body.
    UsbQueriesTest()
        : dialogs(state),
          call_states(state, tray, dialogs),
          sender(state, *binding, call_states),
          queries(state, *binding) {
        binding->set_sender(&sender);
    }
    // The binding belongs to the base class and outlives the sender, so the pointer is taken back
    // before the sender is destroyed.
    ~UsbQueriesTest() override { binding->set_sender(nullptr); }

    // The order of these members matters: each is built from those above it.
    TrayIcon tray;
    Dialogs dialogs;
    CallStates call_states;
    CommandSender sender;
    DeviceQueries queries;
};

TEST_F(UsbQueriesTest, QueryAnsweredFromTheCache) {
    // Fills the cache first; with a known word there is no reason to open the device just for the
    // query.
    save_caps({0x8F8DF01F, 0x12, 7});
    // The USB device is closed: the query gets no answer, the cache gives it.
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback), (DeviceCaps{0x8F8DF01F, 0x12, 7}));
    EXPECT_TRUE(calls().empty()) << "no temporary open";
}

TEST_F(UsbQueriesTest, QueryUnderATemporaryOpenIsAnsweredByTheDevice) {
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback), (DeviceCaps{0xCF8DF01F, 0x12, 7}));
    // With nothing cached, the device is opened for the one query and closed again. The order
    // shows that the answer is fetched before the close.
    EXPECT_EQ(calls(), (std::vector<std::string>{"PvInitialize 17", "PvOpen", "PvDoCommand 33 0",
                                                 "PvClose 0", "PvShutdown 0"}));
    // The device's answer must also reach the cache, so that the next question can do without an
    // open.
    EXPECT_EQ(read_cached_caps(), (DeviceCaps{0xCF8DF01F, 0x12, 7}));
}

TEST_F(UsbQueriesTest, FailedQueryUnderATemporaryOpenGivesTheFixedWord) {
    set_reply(33, 0, 0);  // the device never answers query 33
    // With neither a reply nor a cached word, the fixed word is given, and the extended word and
    // build are 0.
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback), (DeviceCaps{0x0F0DF00D, 0, 0}));
    // The temporary open is undone after a failed query as well; otherwise the device would stay
    // held.
    EXPECT_EQ(calls(), (std::vector<std::string>{"PvInitialize 17", "PvOpen", "PvDoCommand 33 0",
                                                 "PvClose 0", "PvShutdown 0"}));
    EXPECT_TRUE(logged("!*** Query for ;C00000021 timed-out !!!"));
    EXPECT_FALSE(binding->usb_open());
}

TEST_F(DeviceBindingTest, SerialNumberComesFromTheLibrary) {
    open();
    // The result repeats the command number; the serial number itself lies in the long-event
    // buffer. Its 25 characters are taken by length, not up to a terminator.
    EXPECT_EQ(binding->send(49, 0), 49);
    std::lock_guard lock(state.buffers_mutex);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(state.long_event.data), state.long_event.length),
        "1234567890ABCDEAABBCCDDEE");
}

// Gives the USB device a mixer: wave-out 1 and mixer 2 share the name "USB Audio Device", which is
// how the binding pairs them. The controls are filled before any open because opening reads them.
class UsbMixerTest : public DeviceBindingTest {
  protected:
    UsbMixerTest() {
        set_wave_out(1);  // "USB Audio Device"
        devices->controls[{kUsbMixerHandle, 1}] = 0x1000;
        devices->controls[{kUsbMixerHandle, 2}] = 0x7000;
        devices->controls[{kUsbMixerHandle, 3}] = 1;
        // The mixer must be opened for this window, since its control changes arrive there as
        // messages.
        state.window = 0x1234;
    }
};

TEST_F(UsbMixerTest, OpenReadsTheUsbMixersControls) {
    EXPECT_EQ(binding->send(wave_command::kOpenCom, 0), 0);
    ASSERT_EQ(devices->opened.size(), 1u);
    // Index 2 with the hidden window, and no other mixer is opened along the way.
    EXPECT_EQ(devices->opened[0], (std::pair<UINT, HWND>{2, 0x1234}));
    EXPECT_EQ(binding->usb_mixer(), kUsbMixerHandle);
    EXPECT_EQ(state.audio.wave_in_gain, 0x1000u);
    EXPECT_EQ(state.audio.wave_out_volume, 0x7000u);
    EXPECT_EQ(state.audio.wave_out_mute, 1u);
    // The three mixer controls do not cover the wave-in mute, so that one is asked of the library.
    EXPECT_TRUE(called("PvGetMute"));
}

TEST_F(UsbMixerTest, LevelsAndMuteGoToTheUsbMixer) {
    open();
    struct Case {
        DWORD command;
        DWORD parameter;
        DWORD control;
        DWORD value;
    };
    // Command 247 sets control 2, 231 control 1 and 4115 control 3. Levels become mixer values on
    // the way: 16 gives 0x8000, 31 gives 63488 and 32 gives 0xFFFF.
    const Case cases[] = {
        {247, 16, 2, 0x8000},    {247, 32, 2, 0xFFFF}, {231, 0, 1, 0},
        {231, 31, 1, 31u << 11}, {4115, 0, 3, 0},      {4115, 1, 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(binding->send(c.command, c.parameter), 0);
        EXPECT_EQ((devices->controls[{kUsbMixerHandle, c.control}]), c.value)
            << c.command << " " << c.parameter;
    }
    // Command 4116 is sent with 0, yet the library is told 1: the mute is taken from the state,
    // not from the parameter.
    state.audio.wave_in_mute = 1;
    binding->send(4116, 0);
    EXPECT_TRUE(called("PvSetMute 1"));
}

TEST_F(UsbMixerTest, ControlChangeOfTheUsbMixerOnly) {
    open();
    devices->controls[{kUsbMixerHandle, 2}] = 0x2345;
    // The same control number on the other mixer holds a different value, so a mix-up of the
    // handles would show.
    devices->controls[{kWaveMixerHandle, 2}] = 0x6666;
    binding->on_mixer_control_change(kWaveMixerHandle, 2);
    // Still the 0x7000 read when the device was opened.
    EXPECT_EQ(state.audio.wave_out_volume, 0x7000u);
    binding->on_mixer_control_change(kUsbMixerHandle, 2);
    EXPECT_EQ(state.audio.wave_out_volume, 0x2345u);
    EXPECT_EQ(read_setting(Setting::WaveOutVolume), 0x8000u) << "not written to the registry";
    // Control 9 is outside 1 to 3 and is just logged; the 3 in the line is the mixer's handle.
    binding->on_mixer_control_change(kUsbMixerHandle, 9);
    EXPECT_TRUE(logged("!*** Got MM_MIXM_CONTROL_CHANGE(3,00000009) ***"));
}

TEST_F(UsbMixerTest, VolumeKeysStepTheUsbMixersVolume) {
    open();
    // The volume keys act only while the device is on.
    on = true;
    struct Case {
        DWORD key;
        DWORD before;
        DWORD after;
    };
    const Case cases[] = {
        {device_event::kVolumeUp, 64000, 65535},     {device_event::kVolumeUp, 0x1000, 0x1800},
        {device_event::kVolumeDown, 2000, 2000},     {device_event::kVolumeDown, 2048, 0},
        {device_event::kVolumeDown, 0x8000, 0x7800},
    };
    for (const Case& c : cases) {
        // Changed in the mixer without telling the binding, so the step must start from the
        // mixer's present value, not from the one in the state.
        devices->controls[{kUsbMixerHandle, 2}] = c.before;
        clear_events();
        // The key's own parameter 7 does not reach the dispatcher. 0 marks the press, and the DTMF
        // end that follows it is turned into the same key with 1, its release.
        raise(static_cast<LONG>(c.key), 7, nullptr, 0);
        EXPECT_EQ((devices->controls[{kUsbMixerHandle, 2}]), c.after) << c.before;
        raise(device_event::kDtmfEnd, 0, nullptr, 0);
        // The key and its release, nothing of the DTMF end.
        EXPECT_EQ(events(), (std::vector<std::pair<DWORD, DWORD>>{{c.key, 0}, {c.key, 1}}));
    }
    // The last case steps from 0x8000 to 0x7800, and the key path saves what it sets.
    EXPECT_EQ(read_setting(Setting::WaveOutVolume), 0x7800u);
}

// While the device is not on, a digit is still marked with its origin (1 gives 0x8000) and passed
// on, but it is not collected, and on hook does not arm the redial.
TEST_F(DeviceBindingTest, KeysDoNothingButDispatchWhileTheDeviceIsNotOn) {
    open();
    raise(device_event::kDtmf, 3, nullptr, 1);
    raise(device_event::kOnHook, 0, nullptr, 0);
    EXPECT_FALSE(binding->redial().armed());
    EXPECT_EQ(binding->redial().text(), "");
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, DWORD>>{{64, 3 | 0x8000}, {98, 0}}));
}

TEST_F(DeviceBindingTest, RedialReplaysTheDigitsFromACopy) {
    open();
    on = true;
    // Keyed during a call: 1 on the set, 2 from the line, the send key.
    raise(device_event::kDtmf, 1, nullptr, 1);
    raise(device_event::kDtmfEnd, 1, nullptr, 1);
    // Origin 2 marks the digit with 0x10000, where origin 1 gives 0x8000.
    raise(device_event::kDtmf, 2, nullptr, 2);
    raise(device_event::kDtmfEnd, 2, nullptr, 2);
    // The send key is told twice: as the digit 83, the letter S, and as event 94. The DTMF end
    // after it becomes the key's release, 94 with 1.
    raise(device_event::kSendKey, 0, nullptr, 0);
    raise(device_event::kDtmfEnd, 0, nullptr, 0);
    EXPECT_EQ(
        events(),
        (std::vector<std::pair<DWORD, DWORD>>{
            {64, 1 | 0x8000}, {95, 1}, {64, 2 | 0x10000}, {95, 2}, {64, 83}, {94, 0}, {94, 1}}));
    EXPECT_EQ(binding->redial().text(), "12S");
    // Collected digits cannot be replayed during the call; it takes the on-hook event below to arm
    // them.
    EXPECT_FALSE(binding->redial().armed());
    raise(device_event::kOnHook, 0, nullptr, 0);
    EXPECT_TRUE(binding->redial().armed());

    clear_events();
    raise(device_event::kRedial, 0, nullptr, 0);
    // The digits come back without origin marks, each followed by its end, the S as the send key
    // with press and release. The redial key itself is dispatched last.
    EXPECT_EQ(events(),
              (std::vector<std::pair<DWORD, DWORD>>{
                  {64, 1}, {95, 0}, {64, 2}, {95, 0}, {64, 83}, {94, 0}, {94, 1}, {92, 0}}));
    // What was replayed was not collected again.
    EXPECT_EQ(binding->redial().text(), "12S");
    // One replay uses up the arming, so a second press cannot dial again before the next on hook.
    EXPECT_FALSE(binding->redial().armed());
    // Not armed: the key replays nothing.
    clear_events();
    raise(device_event::kRedial, 0, nullptr, 0);
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, DWORD>>{{92, 0}}));
    // Off hook empties it.
    raise(device_event::kOffHook, 0, nullptr, 0);
    EXPECT_EQ(binding->redial().text(), "");
}

TEST_F(DeviceBindingTest, RedialBufferHoldsAtMost40Characters) {
    open();
    on = true;
    // The last five of the 45 digits are dropped: the buffer keeps what came first, as the start
    // of the text shows.
    for (int i = 0; i < 45; ++i) raise(device_event::kDtmf, i % 10, nullptr, 0);
    EXPECT_EQ(binding->redial().text().size(), RedialBuffer::kMaxCharacters);
    EXPECT_EQ(binding->redial().text().substr(0, 12), "012345678901");
}

TEST_F(DeviceBindingTest, RingCarriesThePatternAndItsMediaMode) {
    open();
    raise(device_event::kRing, 2, nullptr, 0x10);
    raise(device_event::kRing, 0, nullptr, 0x10);
    // The ring pattern goes into the upper half and the media mode into the lower: 2 and 0x10 give
    // 0x20010. With pattern 0 the whole parameter is 0, without the media mode.
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, DWORD>>{{118, 2 * 65536 + 0x10}, {118, 0}}));
    EXPECT_TRUE(logged(" *** RING: RingMode=00000002 MediaMode=00000010"));
}

TEST_F(DeviceBindingTest, LongEventsAreStoredAndDispatched) {
    open();
    // Split in two literals because the digits after \x0c would otherwise be read as part of the
    // hex escape. Two bytes and sixteen digits make the 18 passed below, without the terminator.
    const char cid[] =
        "\x04\x0c"
        "0101120055512345";
    raise(device_event::kCallerId, 18, cid, 0);
    {
        std::lock_guard lock(state.buffers_mutex);
        EXPECT_EQ(state.long_event.code, 225u);
        EXPECT_EQ(state.long_event.length, 18u);
        EXPECT_EQ(0, std::memcmp(state.long_event.data, cid, 18));
    }
    // For a long event the dispatched parameter is the length; the data waits in the buffer.
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, DWORD>>{{225, 18}}));
}

TEST_F(DeviceBindingTest, HotKeyProgramLongerThanItsLimitIsRefusedWhole) {
    // Nine characters before the 290 letters make 299, over the limit. A shortened command line
    // could start something else, so nothing is started.
    write_setting_text(Setting::HotKeyCommandLine, "C:\\x.exe " + std::string(290, 'a'));
    run_usb_hot_key(0);
    EXPECT_TRUE(logged("!*** USB HotKey command line longer than 290 characters, not started"));
}

TEST_F(DeviceBindingTest, HotKeyWithoutProgramOpensTheVolumeDialogThroughTheTray) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "HotKeyTestWindow";
    RegisterClass(&wc);
    // A real window is needed, because the hot key's effect is a message posted to it.
    const HWND window = CreateWindowEx(0, "HotKeyTestWindow", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    run_usb_hot_key(window);
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
    // The message has the form of a double-click on the tray icon, so the window handles both in
    // one place.
    EXPECT_EQ(msg.message, WM_USER + 96);
    EXPECT_EQ(static_cast<UINT>(msg.lParam), WM_LBUTTONDBLCLK);
    DestroyWindow(window);
}

TEST_F(DeviceBindingTest, UnloadClosesAnOpenDeviceFirst) {
    open();
    binding->unload_usb_library();
    EXPECT_FALSE(binding->usb_open());
    EXPECT_TRUE(logged("!**** USB dll freed ! ****"));
    // A USB model's command does not fall back to the wave driver, although its mixer is present
    // in this fixture.
    EXPECT_EQ(binding->send(63, 0), DeviceBinding::kNoRoute);
}

}  // namespace
}  // namespace mv::hidden
