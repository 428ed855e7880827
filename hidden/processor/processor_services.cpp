// Tones toward the telephone set, the ringing of the set for IP calls and
// the status tips, as the processor and the dispatcher use them.
//
// A tone is played with the device's own tone generation (the tone's device
// command) and stopped with command 124; the synthesised tones of the
// hidden application's wave streams are not built yet.
#include "common/call_states.h"
#include "common/device_command_codes.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/tray_icon.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;

// The default ring cadence of the telephone set, in tenths of a second.
constexpr DWORD kRingOnTenths = 20;
constexpr DWORD kRingOffTenths = 30;

}  // namespace

void CommandProcessor::play_tone(DWORD tone_number) {
    state_.tone_playing = static_cast<LONG>(tone_number);
    if (const DWORD command = tone::device_command_for(tone_number)) send(command, 0);
}

void CommandProcessor::stop_tone() {
    if (state_.tone_playing.exchange(kNoTone) == kNoTone) return;
    send(dc::kStopTone, 0);
}

void CommandProcessor::ring_telephone_set() {
    send(dc::kStartRingingSet, 0);
}

// Stop ringing, and the default cadence for the next ring.
void CommandProcessor::stop_ringing_telephone_set() {
    send(dc::kStopRingingSet, 0);
    send(dc::kRingOnTime, kRingOnTenths);
    send(dc::kRingOffTime, kRingOffTenths);
}

void CommandProcessor::show_tip(const std::string& text, DWORD ms, bool blink) {
    tray_.show_tip(text, ms == kTipPersistent, ms, blink);
}

void CommandProcessor::hide_tip() {
    tray_.hide_tip();
}

bool CommandProcessor::tip_shows(const std::string& text) const {
    return tray_.tip_visible() && tray_.tip() == text;
}

bool CommandProcessor::show_call_dialog() {
    if (!on_) return false;
    dialogs_.call_dialog().show();
    return true;
}

void CommandProcessor::close_call_dialog() {
    dialogs_.call_dialog().close();
}

void CommandProcessor::refresh_call_dialog() {
    dialogs_.call_dialog().refresh();
}

void CommandProcessor::start_ringer_sound(DWORD on_tenths, DWORD off_tenths) {
    tray_.ringer().start(on_tenths, off_tenths);
}

void CommandProcessor::stop_ringer_sound() {
    tray_.ringer().stop();
}

}  // namespace mv::hidden
