/*
 * Drives a guided phone test through stages numbered 0 to 23. Button clicks and device events
 * enter through the on_ methods, which act on the host and often end in advance. advance picks the
 * next stage from the user's ticks, the device capabilities and the hook state, and show_stage
 * then fills view_ with what that stage displays. The device is opened on leaving stage 0 and
 * given back by release_device. Stage numbers are written out across the code, so a row added to
 * kStages means changing the helpers, jumps and event cases with it.
 */
#include "tester/stage_machine.h"

#include <cstdio>

#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "tester/caller_id_text.h"

namespace mv::vetwiz {

namespace cmd = mv::device_command;
namespace ev = mv::device_event;

namespace {
constexpr const char* kRecordText =
    "To record a message - Click 'Record', Then talk to your handset...";
constexpr const char* kStopText = "To stop recording - Click the 'Stop' button below.";
constexpr const char* kPlayText =
    "To hear the message - Click 'Play', Then listen to your handset...";
constexpr const char* kOnHookText = "Please put the handset On-Hook.";
constexpr const char* kAlreadyOffHook = "***** OK: Handset already Off-Hook";

// Cuts the result at 255 characters, as snprintf keeps one byte for the terminator. The arguments
// are passed on unconverted, so their types must match the pattern; that is why callers cast DWORD
// values to int for %d.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}
}  // namespace

// A row's position is its stage number. has_instruction takes an empty instruction as the end of
// the run, so a row without one would stop advance in front of it.
const std::array<StageInfo, kStageCount> kStages = {{
    {"Select the items to test above, and click \"Go !\"", ""},
    {"Please unplug the headset", "HEADSET1 OUT"},
    {"Please plug the headset in", "HEADSET1 IN"},
    {"Please unplug the second headset", "HEADSET2 OUT"},
    {"Please plug the second headset in", "HEADSET2 IN"},
    {kRecordText, "STARTREC"},
    {kStopText, "STOPREC"},
    {kPlayText, "PLAYREC"},
    {"Please take the handset Off-Hook", "Off-Hook0"},
    {"Please dial the following sequence \"123456789*0#\" using your phone set.",
     "Dial:0123456789*#,;"},
    {"Please make a Hook-Flash.", "Dial:!"},
    {kRecordText, "STARTREC"},
    {kStopText, "STOPREC"},
    {kPlayText, "PLAYREC"},
    {kOnHookText, "On-Hook"},
    {"Click the 'Ring' button below,\nYou should hear your phone set ringing.", "STARTRING"},
    {"If you hear your phone set ringing - click 'OK', otherwise - click 'Fail'.", "STOPRING"},
    {"Using the keyboard, type a phone number below, then click 'Dial' to start dialing.",
     "DIAL OUT"},
    {"Call answered - pick up the handset to talk !", "Off-Hook2"},
    {"To record the call - Click 'Record'...", "STARTREC"},
    {kStopText, "STOPREC"},
    {"To hear the recording - Click 'Play'...", "PLAYREC"},
    {"To end the call - put the handset on-hook...", "On-Hook"},
    {"Test completed. To create a log file - click on the 'Save log' button below.", "END"},
}};

// An empty caption means that the stage has no action button, and show_stage hides the button on
// that. The stages named here have to match the branches in on_action.
const char* action_caption(int stage) {
    switch (stage) {
        case 5:
        case 11:
        case 19:
            return "&Record";
        case 6:
        case 12:
        case 20:
            return "S&top";
        case 7:
        case 13:
        case 21:
            return "&Play";
        case 15:
            return "&Ring";
        case 16:
            return "OK";
        case 17:
            return "&Dial";
        case 23:
            return "Save log";
        default:
            return "";
    }
}

namespace {
// The range test lets advance ask about the stage after the last one: the answer is false, and the
// array is not read past its end.
bool has_instruction(int stage) {
    return stage >= 0 && stage < kStageCount && kStages[stage].instruction[0] != '\0';
}
bool is_record_stage(int s) {
    return s == 5 || s == 11 || s == 19;
}
bool is_stop_stage(int s) {
    return s == 6 || s == 12 || s == 20;
}
bool is_play_stage(int s) {
    return s == 7 || s == 13 || s == 21;
}
}  // namespace

std::string log_file_text(const std::vector<std::string>& log) {
    std::string text;
    // New lines are put at the front of the log, so walking it backwards writes the file with the
    // oldest line first.
    for (auto line = log.rbegin(); line != log.rend(); ++line) {
        text += *line;
        text += "\r\n";
    }
    return text;
}

StageMachine::StageMachine(WizardHost& host, std::string recording_file)
    : host_(host), recording_file_(std::move(recording_file)) {}

void StageMachine::ticks_from_settings() {
    view_.headset_checked = host_.read_number(kHeadsetOnly, 0) != 0;
    view_.handset_checked = host_.read_number(kHandsetOnly, 0) != 0;
    view_.line_checked = host_.read_number(kLineOnly, 0) != 0;
}

void StageMachine::start() {
    ticks_from_settings();
    view_.log.clear();
    view_.action_visible = false;
    // show_stage can make the Fail button visible but does not hide it, so it is hidden here
    // first.
    view_.fail_visible = false;
    view_.focus = Focus::Go;
    show_stage();
}

void StageMachine::log(const std::string& line) {
    view_.log.insert(view_.log.begin(), line);
}

// Needs all bits of the first mask and at least one bit of the second. When this is false, advance
// goes from stage 16 straight to 23, leaving out the call stages.
bool StageMachine::call_caps() const {
    return (caps_ & CAPS_CALL_STAGES_ALL) == CAPS_CALL_STAGES_ALL &&
           (caps_ & CAPS_CALL_STAGES_ANY) != 0;
}

// The last stage keeps Go and Fail disabled: only Save log, Restart and
// Close remain there.
void StageMachine::show_stage() {
    view_.go_enabled = stage_ != kLastStage;
    if (stage_ == kLastStage) view_.fail_enabled = false;
    if (stage_ != 0) view_.fail_visible = true;
    view_.instruction = kStages[stage_].instruction;
    view_.stage_code = kStages[stage_].code;
    view_.group_caption.clear();
    view_.go_caption = stage_ == 0 ? "Go !" : "&Skip >";
    const char* caption = action_caption(stage_);
    const bool has_action = caption[0] != '\0';
    if (has_action) view_.action_caption = caption;
    // Puts down the line that the key event later finds at the front of the log and replaces as
    // keys come in.
    if (stage_ == 9) log("Dialed: " + keys_);
    if (stage_ == 17) {
        // Read again whenever stage 17 is shown. on_action stores the number before it dials, so a
        // failed call returns to the stored number, not to whatever number_ held.
        number_ = host_.read_text(kLastNumber, "").substr(0, kNumberMax);
        view_.number_text = number_;
        view_.number_selected = true;
        view_.dial_tone_box_checked = host_.read_text(kCheckDialTone, "Yes").starts_with('Y');
    }
    view_.action_visible = has_action;
    view_.dial_tone_box_shown = stage_ == 17;
    if (stage_ == 17) {
        // Unlike the other stages with a button, this one leaves action_enabled as it was;
        // on_number_change and the on-hook event set it.
        view_.number_shown = true;
        view_.focus = Focus::Number;
    } else {
        view_.number_shown = false;
        if (has_action) {
            view_.action_enabled = true;
            view_.focus = Focus::Action;
        } else {
            view_.focus = Focus::Go;
        }
    }
}

void StageMachine::wait_done() {
    // on_play_done and on_record_done signal the host only while this flag is set, so a done event
    // that comes when nobody is waiting leaves no signal behind.
    wait_pending_ = true;
    host_.wait_for_done();
    wait_pending_ = false;
}

void StageMachine::stop_playing_and_wait() {
    host_.stop_playing();
    wait_done();
}

void StageMachine::stop_recording_and_wait() {
    host_.stop_recording();
    wait_done();
}

void StageMachine::advance(bool skip) {
    // A reference, not a copy: init_device may set stage_ to 1, and the tests below have to see
    // that.
    int& s = stage_;
    if (skip) {
        // The jumps name the stage before the one wanted, because the common step further down
        // adds one. Skipping at 11 sets 13, which then becomes 14, the on-hook stage.
        if (s == 1 || s == 5)
            s = 7;
        else if (s == 8)
            s = 14;
        else if (s == 11)
            s = 13;
        else if (s == 15)
            s = 16;
        else if (s == 17)
            s = 22;
        else if (s == 19)
            s = 21;
    }
    if (s == 0) {
        // On failure the stage stays at 0 and the error text set by init_device remains in view,
        // as show_stage is not reached.
        if (!init_device()) return;
        // With the first headset present and ticked, the run goes on from 0 to "unplug", or from 1
        // to "plug in" if init_device found it already out. Otherwise 7 passes over all headset
        // stages.
        if ((caps_ & CAPS_HAS_HEADSET_1) != 0 && headset_) {
            send(cmd::kAudioToHeadset);
        } else {
            s = 7;
        }
    }
    if (s == 7) {
        send(cmd::kAudioToHandset);
        // Without the handset test, 16 also passes over stages 8 to 15. The test for 16 further
        // down then decides whether the call stages follow.
        if (!handset_) s = 16;
    }
    if (is_stop_stage(s)) stop_recording_and_wait();
    if (is_play_stage(s)) stop_playing_and_wait();
    if (s == 2 && (caps_ & CAPS_HAS_HEADSET_2) == 0) s = 4;
    // From here the tests build on one another, so their order matters. With all keys in, the
    // flash seen, the line ticked and the call capabilities present, s goes 8, 9, 10, 13 and the
    // step below shows 14. Moving a test up would break such a chain.
    if (s == 8 && keys_ == kAllKeys) s = 9;
    if (s == 9) {
        if (keys_ != kAllKeys) stop_playing_and_wait();
        if (family8()) s = 10;
        if (flash_seen_) s = 10;
    }
    if (s == 10 && line_ && call_caps()) s = 13;
    if (s == 14 && (caps_ & CAPS_RINGER) == 0) s = 16;
    if (s == 16) {
        send(cmd::kStopRingingSet);
        // Either condition sends the run to 22, which the step below turns into 23, the closing
        // stage.
        if (!call_caps()) s = 22;
        if (!line_) s = 22;
    }
    view_.go_enabled = true;
    view_.fail_enabled = true;
    // At the last stage there is no next instruction, so s stays where it is.
    if (has_instruction(s + 1)) {
        ++s;
        if (!has_instruction(s + 1)) {
            view_.go_enabled = false;
            view_.fail_enabled = false;
            view_.focus = Focus::Close;
        }
    }
    // The handset is already up and no off-hook event will come for it, so the stage is passed at
    // once. The nested advance shows the stage it ends on, hence the return.
    if (s == 8 && off_hook_) {
        send(cmd::kSwitchPhoneIp);
        log(kAlreadyOffHook);
        advance(false);
        return;
    }
    if (s == 18) {
        // With a handset the stage waits for it to be lifted unless it is up already. Without one
        // there is nothing to lift, so the sound is routed here and the run moves on to recording.
        if (handset_) {
            if (off_hook_) {
                send(cmd::kSwitchPhoneIpLineCanMute);
                send(cmd::kAudioToLineOn);
                log(kAlreadyOffHook);
                advance(false);
                return;
            }
        } else {
            send(cmd::kSwitchPhoneIpLineCanMute);
            send(cmd::kAudioToLineOn);
            if (headset_) {
                send(cmd::kAudioToHeadset);
                log("***** Using headset to play/record");
            } else {
                log("***** Using PC to play/record");
            }
            advance(false);
            return;
        }
    }
    // With no handset in the test, no on-hook event is expected to end the call, so it is ended
    // here. Skipping at 17 does not come this way, because s goes from 22 to 23 before this test.
    if (s == 22 && !handset_) {
        view_.instruction = "Ending call...";
        stop_playing_and_wait();
        stop_recording_and_wait();
        waiting_dial_tone_ = false;
        send(cmd::kAudioToLineOn);
        send(cmd::kAudioToHandset);
        hang_up_quietly();
        log("***** Call ended");
        advance(false);
        return;
    }
    show_stage();
}

// Leaves Go and Fail disabled. The caption and the Go button are put right by the next show_stage,
// which on_restart calls.
void StageMachine::init_error(const char* text) {
    view_.instruction = text;
    view_.group_caption = "Error:";
    view_.focus = Focus::Close;
    view_.go_enabled = false;
    view_.fail_enabled = false;
}

bool StageMachine::init_device() {
    view_.instruction = "Please wait - Initializing device...";
    // Asked before open, so that a device already in use gets its own message instead of the
    // general one for a failed open.
    if (host_.is_device_open() != 0) {
        init_error("ERROR - Mervanto device is in use !");
        return false;
    }
    host_.open();
    if (host_.is_open() == 0) {
        init_error("ERROR - Could not open device !");
        return false;
    }
    host_.delay(500);
    // Until this is cleared, both event handlers return at once, so events that arrive during the
    // opening and the delay are dropped.
    events_ignored_ = false;
    caps_ = static_cast<DWORD>(host_.query(cmd::kQueryCapabilities));
    ext_caps_ = static_cast<DWORD>(host_.query(client_command::kExtendedCapabilities));
    for (const std::string& line : caps_listing_lines(caps_, ext_caps_)) log(line);
    // The version packs three parts into one value: 0x00010203 is logged as 1.02.03.
    const auto v = static_cast<DWORD>(host_.version());
    log(format("S/W Version=%d.%.02d.%.02d", static_cast<int>(v >> 16),
               static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)));
    model_ = static_cast<DWORD>(host_.query(cmd::kQueryModel));
    const long revision = host_.query(cmd::kQueryRevision);
    const DWORD build = host_.device_build();
    log(format("F/W Version=%d.%.02d.%.02d", static_cast<int>(model_), static_cast<int>(revision),
               static_cast<int>(build)));
    const long hook = host_.query(cmd::kQueryHookStatus);
    // A clear bit means off-hook: a status of 0 sets off_hook_, and 4 clears it.
    off_hook_ = (hook & 0x04) == 0;
    if (!off_hook_) {
        send(family8() ? cmd::kSwitchIdle : cmd::kSwitchPhoneIp);
    } else {
        // Declining closes the dialog as well: on_close releases the device, and the false result
        // keeps advance from going on with it.
        if (!host_.ask_drop_call()) {
            init_error("Terminating Test Wizard...");
            on_close();
            return false;
        }
        send(cmd::kSwitch42);
        host_.delay(100);
        send(cmd::kSwitchPhoneIp);
        log("***** Handset already Off-Hook");
    }
    // Here too a clear bit means plugged in. A status of 0x18 logs nothing and sets stage 1, so
    // that advance first asks for the headset to be plugged in; 0x10 logs the first headset and
    // leaves the stage at 0.
    const long headsets = host_.query(cmd::kQueryHeadsetStatus);
    if ((headsets & 0x10) == 0) log("Headset no. 2 in");
    if ((headsets & 0x08) == 0) {
        log("Headset no. 1 in");
    } else {
        stage_ = 1;
    }
    return true;
}

void StageMachine::hang_up_quietly() {
    // The button states are saved and put back instead of being set to true, since a caller may
    // already have disabled them.
    const bool action = view_.action_enabled, go = view_.go_enabled, fail = view_.fail_enabled;
    view_.action_enabled = view_.go_enabled = view_.fail_enabled = false;
    host_.hang_up();
    view_.action_enabled = action;
    view_.go_enabled = go;
    view_.fail_enabled = fail;
}

void StageMachine::end_call(bool stop_detection) {
    if (stop_detection) send(cmd::kDial, cmd::kDialStopDetection);
    send(cmd::kAudioToLineOn);
    send(cmd::kAudioToHandset);
    hang_up_quietly();
    show_stage();
}

// The error text stays in place of the stage's instruction once the stage is
// shown again, so the user sees why the call ended.
void StageMachine::call_failed(const char* log_line, const char* instruction, bool stop_detection) {
    waiting_dial_tone_ = false;
    log(log_line);
    end_call(stop_detection);
    view_.instruction = instruction;
}

void StageMachine::dial() {
    view_.instruction = "Dialing " + number_ + "...";
    // The buttons stay disabled while the call is under way. An event ends the attempt: an answer
    // moves the run on, while busy, a timeout, a fax or a reorder tone goes to call_failed.
    view_.action_enabled = view_.go_enabled = view_.fail_enabled = false;
    host_.call(number_);
    send(cmd::kSwitch122);
    send(cmd::kAudioToLineMute);
}

void StageMachine::on_short_event(long code, long data) {
    if (events_ignored_) return;
    switch (code) {
        case ev::kDtmf: {
            stop_playing_and_wait();
            // Playback is stopped for any key, but keys count for the test only at stage 9 with
            // the handset up.
            if (!off_hook_ || stage_ != 9) return;
            // The previous "Dialed:" line is replaced by the new one.
            if (!view_.log.empty() && view_.log.front().starts_with("Dialed: "))
                view_.log.erase(view_.log.begin());
            // Each key has a fixed slot, so keys may come in any order and more than once. Data 5
            // fills slot 5, 14 puts the star in slot 10 and 15 the hash in slot 11; other values
            // leave the slots alone.
            if (data >= 0 && data <= 9)
                keys_[data] = static_cast<char>('0' + data);
            else if (data == 14)
                keys_[10] = '*';
            else if (data == 15)
                keys_[11] = '#';
            log("Dialed: " + keys_);
            if (keys_ == kAllKeys) {
                log("***** OK: All DTMF keys detected");
                advance(false);
            }
            return;
        }
        case ev::kDtmfEnd:
            return;
        case ev::kHookFlash:
            if (stage_ == 10) {
                stop_playing_and_wait();
                // Kept so that advance passes over the flash stage if the handset stages are run
                // again. A flash at another stage is logged but does not count.
                flash_seen_ = true;
                log("***** OK: Hook-Flash detected");
                advance(false);
            } else {
                log("Flash-Hook !");
            }
            return;
        case ev::kOnHook:
            // Updated before any advance below, because advance reads it to decide whether stages
            // 8 and 18 can be passed at once.
            off_hook_ = false;
            stop_playing_and_wait();
            stop_recording_and_wait();
            if (stage_ >= 9 && stage_ <= 13) {
                log("Handset On-Hook, restarting test stage...");
                stage_ = 4;
                advance(false);
            } else if (stage_ == 14) {
                send(family8() ? cmd::kSwitchIdle : cmd::kSwitchPhoneIp);
                send(cmd::kAudioToLineOn);
                log("***** OK: Handset On-Hook");
                advance(false);
            } else if (stage_ == 17) {
                // show_stage does not touch this at stage 17, so it is set here. It undoes the
                // disabling in on_action, which asks for the handset to be put down before
                // dialling.
                view_.action_enabled = true;
                show_stage();
                log("Handset On-Hook !");
            } else if (stage_ >= 19 && stage_ <= 21) {
                waiting_dial_tone_ = false;
                view_.instruction = "Handset placed On-Hook - Call terminated...";
                send(cmd::kAudioToLineOn);
                send(cmd::kAudioToHandset);
                hang_up_quietly();
                // advance adds one, so the run returns to 17, the number entry.
                stage_ = 16;
                advance(false);
            } else if (stage_ == 22) {
                waiting_dial_tone_ = false;
                log("***** OK: Handset On-Hook");
                send(cmd::kAudioToLineOn);
                send(cmd::kAudioToHandset);
                hang_up_quietly();
                advance(false);
            } else {
                log("Handset On-Hook !");
            }
            return;
        case ev::kOffHook:
            off_hook_ = true;
            if (stage_ == 8) {
                send(cmd::kSwitchPhoneIp);
                log("***** OK: Handset Off-Hook");
                advance(false);
            } else if (stage_ == 16) {
                send(cmd::kStopRingingSet);
                log("Handset Off-Hook, restarting test stage...");
                // Lifting the handset stops the ringing test. advance turns 14 into 15, where the
                // user can ring again.
                stage_ = 14;
                advance(false);
            } else if (stage_ == 17) {
                send(cmd::kSwitch122);
                send(cmd::kAudioToLineMute);
                log("Handset Off-Hook !");
            } else if (stage_ == 18) {
                send(cmd::kSwitchPhoneIpLineCanMute);
                send(cmd::kAudioToLineOn);
                log("***** OK: Handset Off-Hook");
                advance(false);
            } else {
                log("Handset Off-Hook !");
            }
            return;
        case ev::kHeadset1Out:
        case ev::kHeadset1In:
        case ev::kHeadset2Out:
        case ev::kHeadset2In: {
            static const char* const texts[] = {"Headset no. 1 out !", "Headset no. 1 in !",
                                                "Headset no. 2 out !", "Headset no. 2 in !"};
            // Relies on the four event codes being consecutive in this order. The second headset
            // going out gives index 2, which is the answer stage 3 waits for.
            const int index = static_cast<int>(code - ev::kHeadset1Out);
            if (stage_ == index + 1) {
                log(std::string("***** OK: ") + texts[index]);
                advance(false);
            } else {
                log(texts[index]);
            }
            return;
        }
        case ev::kDialTone:
        case ev::kStutterDialTone:
        case ev::kMessageWaiting:
        case ev::kConfirmationTone:
            log(code == ev::kDialTone          ? "Dial-Tone..."
                : code == ev::kStutterDialTone ? "Stutter-tone..."
                : code == ev::kMessageWaiting  ? "Message-Waiting..."
                                               : "Confirmation Tone...");
            // All four tones count as a dial tone. Clearing the flag after dialling makes a later
            // timeout mean that nobody answered.
            send(cmd::kDial, cmd::kDialStopDetection);
            if (stage_ == 17) dial();
            waiting_dial_tone_ = false;
            return;
        case ev::kDetectionTimeout:
            // The same event serves two waits, and the flag tells which one ran out.
            if (waiting_dial_tone_) {
                call_failed("***** ERROR: No Dial-Tone !", "ERROR - No Dial-Tone !", true);
            } else {
                call_failed("***** ERROR: No Answer !", "ERROR - No Answer !", true);
            }
            return;
        case ev::kBusy:
            call_failed("***** ERROR: Busy !", "ERROR - Busy !", true);
            return;
        case ev::kVoice:
            send(cmd::kDial, cmd::kDialStopDetection);
            if (stage_ == 17) {
                log("***** OK: Call Answered !");
                send(cmd::kSwitchPhoneIpLineCanMute);
                send(cmd::kAudioToLineOn);
                advance(false);
            } else {
                // Passes false because the command to stop detection was already sent above.
                call_failed("***** ERROR: Call Answered !", "ERROR - Call Answered !", false);
            }
            return;
        case ev::kRingback:
            log("Ringing...");
            return;
        case ev::kFaxCallingTone:
            log("Incoming FAX !");
            return;
        case ev::kFaxAnswerTone:
            send(cmd::kDial, cmd::kDialStopDetection);
            call_failed("***** ERROR: FAX Answered !", "ERROR - FAX Answered !", false);
            return;
        case ev::kReorder:
            // While a dial tone is awaited, a reorder tone is accepted in its place and the number
            // is dialled. After dialling it means that the call failed.
            if (waiting_dial_tone_) {
                log("Reorder Tone...");
                dial();
                waiting_dial_tone_ = false;
            } else {
                call_failed("***** ERROR: Reorder !", "ERROR - Reorder !", true);
            }
            return;
        case ev::kRing:
            log("***** Incoming Call ! *****");
            return;
        case ev::kCallWaiting:
            log("Incoming Call Waiting !");
            return;
        default:
            log(format("Short Event: Code=%.08lx Data=%.08lx", static_cast<unsigned long>(code),
                       static_cast<unsigned long>(data)));
            return;
    }
}

void StageMachine::on_long_event(long /*code*/, long size, const BYTE* data) {
    if (events_ignored_) return;
    // A negative size becomes 0; cast directly, -1 would turn into a huge length.
    log(caller_id_text(data, size > 0 ? static_cast<std::size_t>(size) : 0));
}

void StageMachine::on_play_done(long bytes) {
    // The end of playback is what moves a play stage on, since on_action starts the sound without
    // advancing. At other stages the event is not logged.
    if (is_play_stage(stage_)) {
        log(format("Playing done (%ld bytes played) !", bytes));
        advance(false);
    }
    if (wait_pending_) host_.signal_done();
}

void StageMachine::on_record_done(long bytes) {
    log(format("Recording done (%ld bytes recorded) !", bytes));
    if (wait_pending_) host_.signal_done();
}

void StageMachine::on_go_skip() {
    if (stage_ == 0) {
        // At least one box must be ticked. The ticks are copied for the whole run, and the boxes
        // stay disabled until on_restart.
        if (!view_.headset_checked && !view_.handset_checked && !view_.line_checked) return;
        headset_ = view_.headset_checked;
        handset_ = view_.handset_checked;
        line_ = view_.line_checked;
        view_.test_boxes_enabled = false;
    }
    advance(true);
}

void StageMachine::on_action() {
    const int s = stage_;
    if (is_record_stage(s)) {
        host_.record(recording_file_);
        advance(false);
    } else if (is_stop_stage(s)) {
        stop_recording_and_wait();
        advance(false);
    } else if (is_play_stage(s)) {
        host_.play(recording_file_);
        if (!headset_ && !handset_) host_.play_on_pc(recording_file_);
        view_.instruction = "Playing...";
        view_.action_visible = false;
    } else if (s == 15) {
        if (off_hook_) {
            // The phone cannot be rung with the handset up, so the run steps back: 13 becomes 14,
            // which asks for it to be put on-hook.
            stage_ = 13;
        } else {
            send(cmd::kStartRingingSet);
        }
        advance(false);
    } else if (s == 16) {
        send(cmd::kStopRingingSet);
        log("***** OK: User reported RINGER works");
        advance(false);
    } else if (s == 17) {
        host_.write_text(kLastNumber, number_);
        if (off_hook_) {
            view_.instruction = "Please place the handset on-hook to continue !";
            view_.action_enabled = false;
            return;
        }
        send(cmd::kSwitch122);
        send(cmd::kAudioToLineMute);
        waiting_dial_tone_ = false;
        if (view_.dial_tone_box_checked) {
            waiting_dial_tone_ = true;
            send(cmd::kDial, cmd::kDialDetectDialTone);
            view_.action_enabled = view_.go_enabled = view_.fail_enabled = false;
            view_.instruction = "Checking dial-tone...";
        } else {
            // With the box unticked, a dial-tone event is played in by hand, so both ways reach
            // dial through the same code.
            on_short_event(ev::kDialTone, 0);
        }
    } else if (s == kLastStage) {
        save_log();
    }
}

void StageMachine::save_log() {
    const std::optional<std::string> path = host_.ask_log_path();
    // No path means there is nothing to write, and no error is shown.
    if (!path) return;
    if (!host_.write_file(*path, log_file_text(view_.log))) {
        host_.show_error("The log file \"" + *path + "\" could not be created !");
    }
}

void StageMachine::on_number_change(const std::string& text) {
    number_ = text.substr(0, kNumberMax);
    view_.number_text = number_;
    view_.number_selected = false;
    // Dial needs a number, so clearing the text disables the button.
    view_.action_enabled = !number_.empty();
    view_.focus = Focus::Number;
}

void StageMachine::on_dial_tone_box(bool checked) {
    view_.dial_tone_box_checked = checked;
    host_.write_text(kCheckDialTone, checked ? "Yes" : "No");
}

void StageMachine::on_test_box(int id, bool checked) {
    const char* name = id == 1009   ? kHeadsetOnly
                       : id == 1010 ? kHandsetOnly
                       : id == 1011 ? kLineOnly
                                    : nullptr;
    // Has to come before the choice below, whose last branch would take any unknown id for the
    // line box.
    if (name == nullptr) return;
    (id == 1009   ? view_.headset_checked
     : id == 1010 ? view_.handset_checked
                  : view_.line_checked) = checked;
    host_.write_number(name, checked ? 1 : 0);
}

void StageMachine::on_select_all() {
    for (int id : {1009, 1010, 1011}) on_test_box(id, true);
}

void StageMachine::release_device() {
    host_.delete_file(recording_file_);
    // Closing depends on the device being open, so this can be called when the opening failed or
    // the device is already closed.
    if (host_.is_open() != 0) host_.close();
}

// Restart also forgets the hook flash and the hook state of the run before,
// so the next run tests the flash again and asks the device for its hook.
void StageMachine::on_restart() {
    release_device();
    view_.test_boxes_enabled = true;
    ticks_from_settings();
    // headset_, handset_ and line_ keep their old values here; on_go_skip copies them afresh when
    // the next run starts.
    stage_ = 0;
    keys_ = kNoKeys;
    flash_seen_ = false;
    off_hook_ = false;
    view_.log.clear();
    view_.action_visible = false;
    view_.fail_visible = false;
    show_stage();
}

void StageMachine::on_fail() {
    if (stage_ == 0) return;
    if (stage_ == 16) {
        log("*** Ringer test failed !!! ***");
    } else {
        log(format("*** User reported failure at stage %d ***", stage_));
    }
    // A reported failure moves on exactly as Skip does, so the stages that depend on the failed
    // one are passed over too.
    advance(true);
}

void StageMachine::on_close() {
    release_device();
    host_.end_dialog();
}

}  // namespace mv::vetwiz
