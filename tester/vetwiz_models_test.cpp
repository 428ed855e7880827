// The wizard end to end on every model, as a new user runs it: the session
// installed with the model's adapter (the serial road on NT4: kernel host,
// LmNtDrv, PvWave32 and PvHide32; the USB one: KdxUSB in PvHide32), Vetwiz
// started, the case's tests ticked, "Go !" clicked and every instruction
// followed with the adapter's own controls until "Test completed"; then the
// log saved and read back. Each case lists the stage codes the wizard shows
// (its hidden control 1007) in order, and what the device was told.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/mm/play_sound.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/file_dialog.h"
#include "sim/audio/tones.h"
#include "sim/serial/testing/serial_session.h"
#include "sim/usb/testing/usb_session.h"
#include "tester/testing/wizard_window.h"
#include "tester/wizard_dialog.h"

namespace mv::vetwiz {
namespace {

namespace automation = mv::ui::automation;
using mv::sim::serial::testing::SerialModel;
using mv::sim::serial::testing::SerialSession;
using mv::sim::usb::testing::UsbSession;

constexpr UINT kGuardMs = 30000;  // a failure guard of every wait
constexpr const char* kNumber = "5551234";

// ---- The adapters, as the user handles them ----

class Adapter {
  public:
    virtual ~Adapter() = default;
    virtual bool start(std::string* why) = 0;
    virtual bool headset(bool in, bool second) = 0;
    virtual bool hook(bool off) = 0;
    virtual bool key(const std::string& name) = 0;
    virtual bool flash() = 0;
    // Before "Dial": the line gives its dial tone, then the far end answers.
    virtual bool answer_next_call() = 0;
    // What the device was told, oldest first, as its steering lists it.
    virtual std::vector<std::string> told() = 0;
    // Whether the device has rung the telephone set.
    virtual bool set_rang() = 0;
    // The user talks: the set and the line say a tone of `ms` (as the
    // switching routes them to the PC's recording).
    virtual bool talk(int ms) = 0;
};

class SerialRoad : public Adapter {
  public:
    SerialRoad(SerialModel model, std::string caps) : model_(model), caps_(std::move(caps)) {}
    bool start(std::string* why) override { return session_.start(model_, caps_, why); }
    bool headset(bool in, bool second) override {
        std::vector<std::string> args = {"headset", in ? "in" : "out"};
        if (second) args.push_back("2");
        return session_.ok(args);
    }
    bool hook(bool off) override { return session_.ok({off ? "offhook" : "onhook"}); }
    bool key(const std::string& name) override { return session_.ok({"key", name}); }
    bool flash() override { return session_.ok({"flash"}); }
    // The device answers dial-tone detection by itself once the line is
    // taken; after the dialling it hears ringback, then the call answered.
    bool answer_next_call() override { return session_.ok({"progress", "109,108"}); }
    std::vector<std::string> told() override { return session_.commands(); }
    bool set_rang() override {
        const auto all = told();
        return std::find(all.begin(), all.end(), "20") != all.end();
    }
    bool talk(int ms) override {
        return session_.ok({"audio", "say", "set", "440", std::to_string(ms)}) &&
               session_.ok({"audio", "say", "line", "440", std::to_string(ms)});
    }

  private:
    SerialModel model_;
    std::string caps_;
    SerialSession session_;
};

// Three seconds of dial tone (350 + 440 Hz), then eight of the far end's
// voice.
std::vector<std::int16_t> dial_tone_then_voice() {
    auto samples = mv::sim::audio::tone_pair(350, 440, 3000, 3000, 0);
    const auto voice = mv::sim::audio::talking(8000);
    samples.insert(samples.end(), voice.begin(), voice.end());
    return samples;
}

class UsbRoad : public Adapter {
  public:
    UsbRoad(std::uint16_t product, std::string caps) : product_(product), caps_(std::move(caps)) {}
    bool start(std::string* why) override { return session_.start(why, product_, caps_); }
    bool headset(bool in, bool) override { return session_.device().headset(in); }
    bool hook(bool off) override {
        return off ? session_.device().off_hook() : session_.device().on_hook();
    }
    bool key(const std::string& name) override { return session_.device().key(name); }
    bool flash() override { return session_.device().flash(); }
    bool answer_next_call() override {
        const auto line = dial_tone_then_voice();
        return session_.device().say(true, line);
    }
    // Each state report as what it changed (switching path, bell, audio to
    // the headset, mute) and what the device made of it ("line seized",
    // "tone 5" ...).
    std::vector<std::string> told() override {
        std::vector<std::string> out;
        std::map<std::string, std::string> last;
        for (const auto& r : session_.device().reports()) {
            const std::size_t note = r.text.find("; ");
            std::istringstream fields(r.text.substr(0, note));
            for (std::string f; fields >> f;) {
                const std::size_t eq = f.find('=');
                if (eq == std::string::npos) continue;
                const std::string name = f.substr(0, eq);
                if (name != "path" && name != "bell" && name != "headset-default" && name != "mute")
                    continue;
                if (last.count(name) && last[name] != f) out.push_back(f);
                last[name] = f;
            }
            if (note != std::string::npos) out.push_back(r.text.substr(note + 2));
        }
        return out;
    }
    bool set_rang() override {
        const auto all = told();
        return std::find(all.begin(), all.end(), "bell=1") != all.end();
    }
    bool talk(int ms) override {
        const auto tone = mv::sim::audio::sine_tone(440, ms);
        return session_.device().say(false, tone) && session_.device().say(true, tone);
    }

  private:
    std::uint16_t product_;
    std::string caps_;
    UsbSession session_;
};

// ---- The cases ----

enum class Road { Desktop, PcCard, Usb };

struct ModelCase {
    const char* name;
    Road road;
    std::uint16_t product;  // USB models
    // The capability record: the serial reply 226 (capability word most
    // significant byte first, build, extended word), or the USB feature
    // report's eight bytes (least significant first); empty: the model's own.
    const char* caps;
    // Headset 1 plugged in at the start (else both are out). The device is
    // told of no headset while it is closed: its status reply 0, both in,
    // reads as no reply to the hidden application.
    bool plugged;
    bool headset, handset, line;  // the tests ticked
    std::vector<std::string> codes;
    // What the device was told, in this order among everything else.
    std::vector<std::string> told;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::string> kHandsetGroup = {"Off-Hook0", "Dial:0123456789*#,;", "Dial:!"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::vector<std::string> kRecordPlay = {"STARTREC", "STOPREC", "PLAYREC"};
const std::vector<std::string> kRinger = {"STARTRING", "STOPRING"};
const std::vector<std::string> kCall = {"DIAL OUT", "Off-Hook2", "STARTREC",
                                        "STOPREC",  "PLAYREC",   "On-Hook"};

const ModelCase kCases[] = {
    // A Desktop with both headset jacks, the first headset plugged in.
    {"Desktop",
     Road::Desktop,
     0,
     "8FB9F0FF05000000",
     true,
     true,
     true,
     true,
     join({{"HEADSET1 OUT", "HEADSET1 IN", "HEADSET2 OUT", "HEADSET2 IN"},
           kRecordPlay,
           kHandsetGroup,
           {"On-Hook"},
           kRinger,
           kCall,
           {"END"}}),
     {"10",     "30",     "14",  "10", "10",     "43", "20", "4",  "122", "59", "140 28",
      "140 30", "140 31", "122", "59", "140 30", "26", "43", "26", "43",  "43", "14"}},
    // The PC card as it answers: no headset, so the headset test is passed by.
    {"PcCard",
     Road::PcCard,
     0,
     "",
     false,
     true,
     true,
     true,
     join({kHandsetGroup, {"On-Hook"}, kRinger, kCall, {"END"}}),
     {"10",     "14",  "10", "10",     "43", "20", "4",  "122", "59", "140 28", "140 30",
      "140 31", "122", "59", "140 30", "26", "43", "26", "43",  "43", "14"}},
    // The line test alone: the call is recorded and played on the PC too.
    {"DesktopLineAlone",
     Road::Desktop,
     0,
     "",
     false,
     false,
     false,
     true,
     join({{"DIAL OUT"}, kRecordPlay, {"END"}}),
     {"10", "14", "4", "122", "59", "140 28", "140 30", "140 31", "122", "59", "140 30", "26", "43",
      "26", "43", "43", "14"}},
    // The USB models: the first headset out at the start.
    {"Usb",
     Road::Usb,
     4,
     "",
     false,
     true,
     true,
     true,
     join({{"HEADSET1 IN"}, kRecordPlay, kHandsetGroup, {"On-Hook"}, kRinger, kCall, {"END"}}),
     {"path=0", "headset-default=1", "headset-default=0", "bell=1", "line seized", "tone 5",
      "tone 5", "tone 5", "tone 1", "tone 2", "tone 3", "tone 4", "line released"}},
    // The headset test alone: the headset stages, then the end.
    {"Lite",
     Road::Usb,
     5,
     "",
     false,
     true,
     false,
     false,
     join({{"HEADSET1 IN"}, kRecordPlay, {"END"}}),
     {"path=0", "headset-default=1", "headset-default=0"}},
    // No line: the handset's own record and play, the ringer, no call.
    {"Zuar",
     Road::Usb,
     6,
     "0300098F00000005",
     false,
     false,
     true,
     true,
     join({kHandsetGroup, kRecordPlay, {"On-Hook"}, kRinger, {"END"}}),
     {"path=0", "bell=1", "bell=0"}},
    // No ringer: from the handset's hook straight to the call.
    {"MiniZuar",
     Road::Usb,
     7,
     "1FF0998B01000005",
     false,
     false,
     true,
     true,
     join({kHandsetGroup, {"On-Hook"}, kCall, {"END"}}),
     {"path=0", "line seized", "tone 5", "tone 5", "tone 5", "tone 1", "tone 2", "tone 3", "tone 4",
      "line released"}},
    // The Jr. (family 8) makes no hook-flash stage.
    {"Jr",
     Road::Usb,
     8,
     "",
     false,
     false,
     true,
     false,
     join({{"Off-Hook0", "Dial:0123456789*#,;"}, kRecordPlay, {"On-Hook"}, kRinger, {"END"}}),
     {"path=0", "path=3", "bell=1", "bell=0"}},
    // The line test alone: the call is recorded and played on the PC.
    {"Pro",
     Road::Usb,
     10,
     "",
     false,
     false,
     false,
     true,
     join({{"DIAL OUT"}, kRecordPlay, {"END"}}),
     {"path=0", "line seized", "tone 5", "tone 5", "tone 5", "tone 1", "tone 2", "tone 3", "tone 4",
      "line released"}},
};

// ---- The user ----

class VetwizModels : public ::testing::TestWithParam<ModelCase> {
  protected:
    void SetUp() override {
        const ModelCase& c = GetParam();
        if (c.road == Road::Usb)
            adapter_ = std::make_unique<UsbRoad>(c.product, c.caps);
        else
            adapter_ = std::make_unique<SerialRoad>(
                c.road == Road::PcCard ? SerialModel::PcCard : SerialModel::Desktop, c.caps);
        // Installed as the user's installer leaves it, on the model's Windows.
        if (c.road != Road::Usb) {
            ASSERT_TRUE(mv::platform::set_session_os(mv::platform::OsClass::NT4));
        }
        const auto install = mv::testing::run_program("mvctl", {"install"});
        ASSERT_EQ(install.exit_code, 0) << install.out;
        std::string why;
        ASSERT_TRUE(adapter_->start(&why)) << why;
        if (c.plugged) {
            ASSERT_TRUE(adapter_->headset(true, false));
        }
    }
    void TearDown() override {
        if (program_ > 0) {
            kill(program_, SIGKILL);
            mv::testing::wait_child(program_, 5000);
        }
        adapter_.reset();
    }

    automation::ControlState control(int item) { return wizard_.control(item); }
    std::string code() { return wizard_.code(); }
    bool click(int item) { return wizard_.click(item); }
    std::string trail() {
        std::string all = "instruction: " + control(id::kInstruction).text + "\nwizard log:\n";
        for (const auto& l : control(id::kLog).items) all += "  " + l + "\n";
        std::string hide;
        mv::platform::read_file(mv::hidden::hide_log_path(), hide);
        if (hide.size() > 20000) hide = hide.substr(hide.size() - 20000);
        return all + "hidden application's log (its end):\n" + hide;
    }

    // Follows the instruction of the stage whose code is shown.
    bool follow(const std::string& shown) {
        if (shown == "HEADSET1 OUT" || shown == "HEADSET1 IN")
            return adapter_->headset(shown == "HEADSET1 IN", false);
        if (shown == "HEADSET2 OUT" || shown == "HEADSET2 IN")
            return adapter_->headset(shown == "HEADSET2 IN", true);
        if (shown == "STARTREC" || shown == "STARTRING") return click(id::kAction);
        // The user says something, and stops once the recording holds it.
        if (shown == "STOPREC")
            return adapter_->talk(600) &&
                   automation::wait_for([&] { return testing::recording_bytes() >= 2000; },
                                        kGuardMs) &&
                   click(id::kAction);
        // "Play": the stage ends when the playback has ended (PlayDone).
        if (shown == "PLAYREC") return click(id::kAction);
        // The user hears the set ring before saying so.
        if (shown == "STOPRING")
            return automation::wait_for([&] { return adapter_->set_rang(); }, kGuardMs) &&
                   click(id::kAction);
        if (shown == "Off-Hook0" || shown == "Off-Hook2") return adapter_->hook(true);
        if (shown == "On-Hook") return adapter_->hook(false);
        if (shown == "Dial:!") return adapter_->flash();
        // One key after the other, each once the wizard has seen the one before.
        if (shown == "Dial:0123456789*#,;") {
            for (const char* k : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"}) {
                const std::size_t at = *k == '*' ? 10 : *k == '#' ? 11 : *k - '0';
                if (!adapter_->key(k) || !automation::wait_for(
                                             [&] {
                                                 const auto log = control(id::kLog).items;
                                                 const auto dialled = std::find_if(
                                                     log.begin(), log.end(), [](const auto& l) {
                                                         return l.rfind("Dialed: ", 0) == 0;
                                                     });
                                                 return dialled != log.end() &&
                                                        dialled->size() > 8 + at &&
                                                        (*dialled)[8 + at] == *k;
                                             },
                                             kGuardMs))
                    return false;
            }
            return true;
        }
        if (shown == "DIAL OUT") {
            return automation::type(automation::find_control(wizard_.dialog(), id::kNumber),
                                    kNumber) &&
                   automation::wait_for([&] { return control(id::kAction).enabled; }, kGuardMs) &&
                   adapter_->answer_next_call() && click(id::kAction);
        }
        return false;
    }

    mv::testing::ScopedTestRoot root_;
    std::unique_ptr<Adapter> adapter_;
    pid_t program_ = -1;
    testing::WizardWindow wizard_;
};

// Whether `want` appears in `all` in its order (with anything between).
bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& want,
              std::string* missing) {
    auto at = all.begin();
    for (const auto& w : want) {
        at = std::find(at, all.end(), w);
        if (at == all.end()) return *missing = w, false;
        ++at;
    }
    return true;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
}

TEST_P(VetwizModels, RunsEveryStageOfTheModelToTheSavedLog) {
    const ModelCase& c = GetParam();
    program_ = mv::testing::spawn_program("Vetwiz", {});
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(wizard_.wait(kGuardMs));
    const std::pair<bool, int> boxes[] = {
        {c.headset, id::kHeadset}, {c.handset, id::kHandset}, {c.line, id::kLine}};
    for (const auto& [ticked, item] : boxes)
        if (ticked) {
            ASSERT_TRUE(click(item));
        }
    ASSERT_TRUE(click(id::kGo));

    std::vector<std::string> codes;
    std::string shown;
    while (shown != "END") {
        const std::string before = shown;
        ASSERT_TRUE(automation::wait_for(
            [&] {
                shown = code();
                return !shown.empty() && shown != before;
            },
            kGuardMs))
            << "stuck at '" << before << "' after " << joined(codes) << "\n"
            << trail();
        codes.push_back(shown);
        ASSERT_LE(codes.size(), c.codes.size() + 2) << joined(codes);
        if (shown != "END") {
            ASSERT_TRUE(follow(shown)) << shown << "\n" << trail();
        }
    }
    EXPECT_EQ(codes, c.codes) << trail();
    // Every recording was taken and played back whole.
    const auto log = control(id::kLog).items;
    const auto count = [&](const std::string& words) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(words, 0) == 0 && l.find("(0 bytes") == std::string::npos;
        });
    };
    const auto records = std::count(c.codes.begin(), c.codes.end(), "STARTREC");
    EXPECT_EQ(count("Recording done ("), records) << trail();
    EXPECT_EQ(count("Playing done ("), records) << trail();
    // The call's recording sounds on the PC only without headset and handset.
    const auto speakers = mv::platform::speaker_record();
    const bool on_pc = std::any_of(speakers.begin(), speakers.end(), [](const std::string& l) {
        return l.rfind("start ", 0) == 0 && l.find("T_W") != std::string::npos;
    });
    EXPECT_EQ(on_pc, c.line && !c.headset && !c.handset) << joined(speakers);
    // The device takes some of it in its own time (the set's bell stops at
    // the ring cadence's next step).
    std::string missing;
    std::vector<std::string> told;
    automation::wait_for([&] { return in_order(told = adapter_->told(), c.told, &missing); },
                         kGuardMs);
    EXPECT_TRUE(in_order(told, c.told, &missing))
        << "not told " << missing << " in order; told: " << joined(told) << "\n"
        << trail();

    // "Save log" into a file of the user's choosing, which reads oldest first.
    const std::vector<std::string> list = control(id::kLog).items;
    ASSERT_TRUE(click(id::kAction));
    const HWND save = automation::wait_window("Save As", kGuardMs);
    ASSERT_NE(save, 0u);
    const std::string file = "C:\\Mervanto.log";
    ASSERT_TRUE(automation::type(automation::find_control(save, kFileDialogNameId), file));
    ASSERT_TRUE(automation::click(automation::find_control(save, IDOK)));
    std::string host, saved;
    ASSERT_TRUE(mv::platform::to_host_path(file, &host));
    ASSERT_TRUE(automation::wait_for(
        [&] { return mv::platform::read_file(host, saved) && !saved.empty(); }, kGuardMs));
    std::string expected;
    for (auto it = list.rbegin(); it != list.rend(); ++it) expected += *it + "\r\n";
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(saved.rfind("***** OK", 0), std::string::npos) << "the oldest line comes first";

    ASSERT_TRUE(click(id::kClose));
    EXPECT_EQ(mv::testing::wait_child(program_, kGuardMs), 0);
    program_ = -1;
}

INSTANTIATE_TEST_SUITE_P(EveryModel, VetwizModels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::vetwiz
