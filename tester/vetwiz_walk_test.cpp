// A new user's first run of the wizard, with nothing but the session tool:
// the session set up with mvctl (the serial adapter on NT4, then the USB
// option), PvHide32 and Vetwiz started, the three tests ticked, "Go !"
// clicked, and each instruction, read as `mvctl ui print` shows it, followed
// with the tool's adapter commands until "Test completed"; then the log saved
// as Mervanto.log through the "Save As" dialog and read, oldest line first.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/session_root.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/test_root.h"
#include "sim/audio/tones.h"
#include "sim/audio/wav_file.h"
#include "sim/testing/hub_process.h"
#include "tester/testing/wizard_window.h"

namespace mv::vetwiz {
namespace {

constexpr int kGuardMs = 30000;  // a failure guard of every wait
const std::string kWizard = "Mervanto Test Wizard (Ver. 1.08.82)";

// One mvctl command: whether it succeeded (a failure is noted), and what it
// printed.
bool tool(const std::vector<std::string>& args, std::string* out = nullptr) {
    const auto run = mv::testing::run_program("mvctl", args);
    EXPECT_EQ(run.exit_code, 0) << "mvctl " << args[0] << " " << (args.size() > 1 ? args[1] : "")
                                << ": " << run.out;
    if (out) *out = run.out;
    return run.exit_code == 0;
}
std::string mvctl(const std::vector<std::string>& args) {
    std::string out;
    tool(args, &out);
    return out;
}

// The text of a control of the wizard as `mvctl ui print` shows it.
std::string shown(int item) {
    std::istringstream lines(mvctl({"ui", "print"}));
    bool in_wizard = false;
    const std::string tag = "[" + std::to_string(item) + "] ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("dialog ", 0) == 0 || line.rfind("window ", 0) == 0)
            in_wizard = line.find("\"" + kWizard + "\"") != std::string::npos;
        const std::size_t at = line.find(tag);
        if (!in_wizard || at == std::string::npos) continue;
        const std::size_t open = line.find('"', at), close = line.rfind('"');
        if (open != std::string::npos && close > open)
            return line.substr(open + 1, close - open - 1);
    }
    return {};
}

// The wizard's newest "Dialed:" line in its log (list 1003) as `mvctl ui
// print` shows it.
std::string dialled_line() {
    std::istringstream lines(mvctl({"ui", "print"}));
    bool in_wizard = false, in_log = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("dialog ", 0) == 0 || line.rfind("window ", 0) == 0)
            in_wizard = line.find("\"" + kWizard + "\"") != std::string::npos;
        if (!in_wizard) continue;
        if (line.find("[1003] ") != std::string::npos) {
            in_log = true;
            continue;
        }
        if (!in_log) continue;
        const std::size_t open = line.find(": \"Dialed: "), close = line.rfind('"');
        if (open != std::string::npos && close > open + 3)
            return line.substr(open + 3, close - open - 3);
        if (line.find("] ") != std::string::npos) in_log = false;  // the next control
    }
    return {};
}

bool click(const std::string& window, int item) {
    return tool({"ui", "click", window + "/" + std::to_string(item)});
}

// How the session is set up and how its adapter is handled with the tool.
struct Road {
    const char* name;
    std::function<void()> set_up;
    std::string sim;  // "serialsim" or "usbsim"
    // Before "Dial": the line gives dial tone now, and the far end answers
    // once the wizard dials (called again with `dialling`).
    std::function<void(bool dialling)> call;
    std::function<bool()> set_rang;
};

void serial_set_up() {
    const std::string machine = "HKLM\\SOFTWARE\\Porvent\\Lumora\\PvHide32";
    tool({"winver", "NT4"});
    tool({"install"});
    tool({"reg", "add", machine, "/v", "Com-Port", "/t", "REG_DWORD", "/d", "2"});
    tool({"reg", "add", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Parameters", "/v",
          "ComPort", "/t", "REG_SZ", "/d", "COM2"});
    tool({"serialsim", "plug", "COM2"});
    // The driver takes its port at its start.
    mv::testing::run_program("mvctl", {"service", "stop", "LmNtDrv"});
    tool({"service", "start", "LmNtDrv"});
}

void usb_set_up() {
    const std::string machine = "HKLM\\SOFTWARE\\Porvent\\Lumora\\PvHide32";
    tool({"install"});
    tool({"reg", "add", machine, "/v", "Com-Port", "/t", "REG_DWORD", "/d", "96"});
    tool({"reg", "add", machine, "/v", "Handle USB", "/t", "REG_DWORD", "/d", "1"});
    tool({"usbsim", "plug", "10"});
}

// A far end that talks, as a WAV file in the session's folder.
std::string far_end_voice_file() {
    const std::string file = mv::platform::session_path("voice.wav");
    EXPECT_TRUE(mv::sim::audio::write_wav_file(file, mv::sim::audio::talking(8000)));
    return file;
}

const Road kRoads[] = {
    {"SerialOnNt4", serial_set_up, "serialsim",
     [](bool dialling) {
         if (!dialling) tool({"serialsim", "progress", "109,108"});
     },
     [] {
         std::istringstream told(mvctl({"serialsim", "commands"}));
         for (std::string line; std::getline(told, line);)
             if (line == "20") return true;
         return false;
     }},
    {"UsbOption", usb_set_up, "usbsim",
     [](bool dialling) {
         if (!dialling)
             tool({"usbsim", "audio", "say", "line", "350+440", "3000"});
         else
             tool({"usbsim", "audio", "say", "line", far_end_voice_file()});
     },
     [] {
         return mvctl({"usbsim", "reports"}).find("bell on") != std::string::npos;
     }},
};

void PrintTo(const Road& r, std::ostream* os) {
    *os << r.name;
}

class VetwizWalk : public ::testing::TestWithParam<Road> {
  protected:
    void TearDown() override {
        if (wizard_ > 0) {
            kill(wizard_, SIGKILL);
            mv::testing::wait_child(wizard_, 5000);
        }
        mv::sim::testing::end_hidden_application(hidden_);
        mv::khost::host_control({"host", "stop"}, false);
    }
    mv::testing::ScopedTestRoot root_;
    pid_t hidden_ = -1, wizard_ = -1;
};

TEST_P(VetwizWalk, ANewUserRunsEveryTestToTheSavedLog) {
    const Road& road = GetParam();
    road.set_up();
    std::string why;
    ASSERT_TRUE(mv::sim::testing::start_hidden_application(&hidden_, &why)) << why;
    wizard_ = mv::testing::spawn_program("Vetwiz", {});
    ASSERT_TRUE(mv::testing::wait_until([] { return !shown(1002).empty(); }, kGuardMs));
    for (int box : {1009, 1010, 1011}) ASSERT_TRUE(click(kWizard, box));
    ASSERT_TRUE(click(kWizard, 1004));  // "Go !"

    const auto sim = [&](std::vector<std::string> args) {
        args.insert(args.begin(), road.sim);
        return tool(args);
    };
    // What the user does for each instruction, by its first words.
    const std::vector<std::pair<std::string, std::function<bool()>>> steps = {
        {"Please unplug the headset",
         [&] {
             return sim({"headset", "out"});
         }},
        {"Please plug the headset in",
         [&] {
             return sim({"headset", "in"});
         }},
        {"To record", [&] { return click(kWizard, 1005); }},
        // The user talks, and stops once the recording holds it.
        {"To stop recording",
         [&] {
             return sim({"audio", "say", "set", "440", "600"}) &&
                    sim({"audio", "say", "line", "440", "600"}) &&
                    mv::testing::wait_until(
                        [] { return mv::vetwiz::testing::recording_bytes() >= 2000; }, kGuardMs) &&
                    click(kWizard, 1005);
         }},
        {"To hear", [&] { return click(kWizard, 1005); }},
        {"Please take the handset Off-Hook", [&] { return sim({"offhook"}); }},
        // One key after the other, each once the wizard shows it dialled.
        {"Please dial the following sequence",
         [&] {
             for (const char* k : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"}) {
                 const std::size_t at = *k == '*' ? 10 : *k == '#' ? 11 : *k - '0';
                 if (!sim({"key", k}) || !mv::testing::wait_until(
                                             [&] {
                                                 const std::string top = dialled_line();
                                                 return top.rfind("Dialed: ", 0) == 0 &&
                                                        top.size() > 8 + at && top[8 + at] == *k;
                                             },
                                             kGuardMs))
                     return false;
             }
             return true;
         }},
        {"Please make a Hook-Flash.", [&] { return sim({"flash"}); }},
        {"Please put the handset On-Hook.", [&] { return sim({"onhook"}); }},
        {"Click the 'Ring' button", [&] { return click(kWizard, 1005); }},
        {"If you hear your phone set ringing",
         [&] { return mv::testing::wait_until(road.set_rang, kGuardMs) && click(kWizard, 1005); }},
        {"Using the keyboard, type a phone number",
         [&] {
             if (!tool({"ui", "type", kWizard + "/1006", "5551234"})) return false;
             road.call(false);
             if (!click(kWizard, 1005)) return false;
             if (!mv::testing::wait_until([] { return shown(1002) == "Dialing 5551234..."; },
                                          kGuardMs))
                 return false;
             road.call(true);
             return true;
         }},
        {"Call answered - pick up the handset", [&] { return sim({"offhook"}); }},
        {"To end the call - put the handset on-hook", [&] { return sim({"onhook"}); }},
    };
    std::vector<std::string> seen;
    std::string instruction = shown(1002);
    while (instruction.rfind("Test completed.", 0) != 0) {
        // Wait for the next instruction that asks something of the user.
        const std::string before = seen.empty() ? "" : seen.back();
        const std::pair<std::string, std::function<bool()>>* step = nullptr;
        ASSERT_TRUE(mv::testing::wait_until(
            [&] {
                instruction = shown(1002);
                if (instruction == before) return false;
                if (instruction.rfind("Test completed.", 0) == 0) return true;
                for (const auto& s : steps)
                    if (instruction.rfind(s.first, 0) == 0) return step = &s, true;
                return false;
            },
            kGuardMs))
            << "after: " << before << "\nnow: " << instruction;
        seen.push_back(instruction);
        ASSERT_LE(seen.size(), 30u);
        if (step) {
            ASSERT_TRUE(step->second()) << instruction;
        }
    }
    // "Save log": the file dialog, the user's name for it, and the file.
    ASSERT_TRUE(click(kWizard, 1005));
    ASSERT_TRUE(mv::testing::wait_until(
        [] {
            return mvctl({"ui", "print"}).find("\"Save As\"") != std::string::npos;
        },
        kGuardMs));
    ASSERT_TRUE(tool({"ui", "type", "Save As/1152", "C:\\Mervanto.log"}));
    ASSERT_TRUE(click("Save As", 1));
    std::string host, log;
    ASSERT_TRUE(mv::platform::to_host_path("C:\\Mervanto.log", &host));
    ASSERT_TRUE(mv::testing::wait_until(
        [&] { return mv::platform::read_file(host, log) && !log.empty(); }, kGuardMs));
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(log.substr(from, end - from));
    EXPECT_EQ(from, log.size()) << "every line ends with CR LF";
    ASSERT_FALSE(lines.empty());
    // Oldest first: the capability names, the versions, then the tests in
    // the order they ran, the last hang-up last.
    EXPECT_EQ(lines.front(), "CAPS_HAS_PHONE");
    const auto at = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) - lines.begin();
    };
    EXPECT_LT(at("S/W Version=1.08.82"), at("***** OK: All DTMF keys detected"));
    EXPECT_LT(at("***** OK: All DTMF keys detected"), at("***** OK: User reported RINGER works"));
    EXPECT_LT(at("***** OK: User reported RINGER works"), at("***** OK: Call Answered !"));
    EXPECT_EQ(lines.back(), "***** OK: Handset On-Hook");
    const auto first = [&](const std::string& prefix) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
               lines.begin();
    };
    EXPECT_LT(first("Recording done ("), first("Playing done (")) << log;
    EXPECT_LT(first("Playing done ("), static_cast<long>(lines.size())) << log;

    ASSERT_TRUE(click(kWizard, 1));  // "Close"
    EXPECT_EQ(mv::testing::wait_child(wizard_, kGuardMs), 0);
    wizard_ = -1;
}

INSTANTIATE_TEST_SUITE_P(Roads, VetwizWalk, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::vetwiz
