// The test wizard's stage machine: 24 stages that walk the user through the
// headset, handset, ringer and call tests of the attached device. Button
// clicks and the control's events go in; device calls go out through the
// WizardHost, and the state of every dialog control is kept in WizardView,
// which the dialog shows after each handler. All of it runs on the dialog's
// thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "tester/wizard_host.h"

namespace mv::vetwiz {

inline constexpr int kStageCount = 24;
inline constexpr int kLastStage = 23;

struct StageInfo {
    const char* instruction;
    const char* code;
};
extern const std::array<StageInfo, kStageCount> kStages;

// Action button caption of a stage; empty when the stage has none.
const char* action_caption(int stage);

enum class Focus { Go, Action, Number, Close };

// Everything the dialog shows, as the stage machine left it.
struct WizardView {
    std::string instruction;    // 1002
    std::string stage_code;     // 1007 (hidden)
    std::string group_caption;  // 1001
    std::string go_caption = "Go !";
    bool go_enabled = false;
    bool fail_visible = false;
    bool fail_enabled = true;
    std::string action_caption = "?";
    bool action_visible = false;
    bool action_enabled = false;
    bool dial_tone_box_shown = false;  // 1008: shown and enabled together
    bool dial_tone_box_checked = false;
    bool number_shown = false;  // 1006
    std::string number_text;
    bool number_selected = false;
    bool test_boxes_enabled = true;  // 1009-1012
    bool headset_checked = false;    // 1009
    bool handset_checked = false;    // 1010
    bool line_checked = false;       // 1011
    Focus focus = Focus::Go;
    std::vector<std::string> log;  // 1003, top line first
};

// The dialled-keys record before any key.
inline constexpr const char* kNoKeys = "xxxxxxxxxxxx";
inline constexpr const char* kAllKeys = "0123456789*#";
inline constexpr std::size_t kNumberMax = 99;

// Settings value names.
inline constexpr const char* kHeadsetOnly = "Headset only";
inline constexpr const char* kHandsetOnly = "Handset only";
inline constexpr const char* kLineOnly = "Line only";
inline constexpr const char* kLastNumber = "Last Number";
inline constexpr const char* kCheckDialTone = "Check Dial-Tone";

// The saved log: the list from its bottom line to its top, each line ended
// by CR LF, so the file reads oldest first.
std::string log_file_text(const std::vector<std::string>& log);

class StageMachine {
  public:
    StageMachine(WizardHost& host, std::string recording_file);

    // The dialog has opened: boxes from the settings, empty log, stage 0.
    void start();

    // ---- Buttons ----
    void on_go_skip();                               // 1004
    void on_action();                                // 1005
    void on_number_change(const std::string& text);  // 1006
    void on_dial_tone_box(bool checked);             // 1008
    void on_test_box(int id, bool checked);          // 1009-1011
    void on_select_all();                            // 1012
    void on_restart();                               // 1015
    void on_fail();                                  // 1016
    void on_close();                                 // 1 and cancel

    // ---- Events of the phone control ----
    void on_short_event(long code, long data);
    void on_long_event(long code, long size, const BYTE* data);
    void on_play_done(long bytes);
    void on_record_done(long bytes);

    int stage() const { return stage_; }
    const WizardView& view() const { return view_; }
    bool events_ignored() const { return events_ignored_; }
    bool off_hook() const { return off_hook_; }
    const std::string& dialled_keys() const { return keys_; }
    DWORD caps() const { return caps_; }
    DWORD model() const { return model_; }

  private:
    void advance(bool skip);
    void show_stage();
    bool init_device();
    void init_error(const char* text);
    void log(const std::string& line);
    void send(long code, long data = 0) { host_.command(code, data); }
    void wait_done();
    void stop_playing_and_wait();
    void stop_recording_and_wait();
    void hang_up_quietly();
    void end_call(bool stop_detection);
    void call_failed(const char* log_line, const char* instruction, bool stop_detection);
    void dial();
    void save_log();
    void release_device();
    void ticks_from_settings();
    bool family8() const { return (model_ & 0x0E) == 8; }
    bool call_caps() const;

    WizardHost& host_;
    std::string recording_file_;
    WizardView view_;
    int stage_ = 0;
    bool headset_ = false, handset_ = false, line_ = false;
    bool events_ignored_ = true;
    DWORD caps_ = 0, ext_caps_ = 0, model_ = 0;
    bool off_hook_ = false;
    bool flash_seen_ = false;
    bool waiting_dial_tone_ = false;
    std::string keys_ = kNoKeys;
    std::string number_;
    bool wait_pending_ = false;
};

}  // namespace mv::vetwiz
