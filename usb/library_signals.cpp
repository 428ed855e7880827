// The signals of the library: tones and caller ID toward the telephone set,
// detection on the line, and what removals and power events do to them.
#include "platform/kobj/kernel_objects.h"
#include "usb/caller_id_generation.h"
#include "usb/library.h"
#include "usb/tone_player.h"

namespace mv::kdxusb {

TonePlayer& Library::player() {
    if (!player_) player_ = std::make_unique<TonePlayer>(tones_);
    return *player_;
}

LONG Library::generate_tones(std::span<const ToneItem> items) {
    const int r = tones_.load(items);
    if (r != 0 || items.empty()) return r;
    player().start(wave_ids().wave_out);
    return 0;
}

void Library::play_preset(DWORD command, DWORD data) {
    if (player().running()) tones_.silence();
    if (tones_.load_preset(static_cast<int>(command), static_cast<int>(data & 0xFF)))
        player().start(wave_ids().wave_out);
}

LONG Library::generate_caller_id(const CidRecord& record) {
    {
        std::lock_guard lock(life_mutex_);
        if (!caller_ids_) caller_ids_ = std::make_unique<CallerIdGenerator>(*this);
    }
    return caller_ids_->generate(record);
}

void Library::close_signals() {
    detection_->close();
    if (player_) player_->close();
}

void Library::suspend_signals() {
    capture_at_suspend_ = detection_->open();
    player_at_suspend_ = player_ && player_->running();
    close_signals();
}

void Library::resume_signals() {
    // Detection itself stays off until command 140 starts it again.
    if (capture_at_suspend_) detection_->reopen(wave_ids().wave_aux);
    if (player_at_suspend_) player().start(wave_ids().wave_out);
    capture_at_suspend_ = player_at_suspend_ = false;
}

}  // namespace mv::kdxusb
