// The multimedia devices on a platform without a multimedia facility: there
// are no devices, so no mixer is found and the wave driver's route answers
// that it has none.
#include "hidden/binding/multimedia.h"

namespace mv::hidden {

std::vector<std::string> Multimedia::wave_out_names() {
    return {};
}
std::vector<std::string> Multimedia::wave_in_names() {
    return {};
}
std::vector<std::string> Multimedia::mixer_names() {
    return {};
}
MixerHandle Multimedia::open_mixer(UINT, HWND) {
    return 0;
}
void Multimedia::close_mixer(MixerHandle) {}
DWORD Multimedia::mixer_message(MixerHandle, UINT, DWORD_PTR, DWORD_PTR) {
    return static_cast<DWORD>(-2);
}
bool Multimedia::get_control(MixerHandle, DWORD, DWORD&) {
    return false;
}
bool Multimedia::set_control(MixerHandle, DWORD, DWORD) {
    return false;
}

}  // namespace mv::hidden
