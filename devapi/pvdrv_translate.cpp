// PvTranslateCallerID and PvTranslateDeviceCaps.
#include "devapi/pvdrv_translate.h"

#include <cstring>

#include "common/device_caps.h"
#include "devapi/caller_id_walker.h"

namespace {

// N comes from the source array, so the whole array is copied, terminator and trailing bytes
// included; a non-null out must have room for N bytes however short the text is.
template <std::size_t N>
void put_text(char* out, const char (&text)[N]) {
    if (out != nullptr) std::memcpy(out, text, N);
}

void put_word(DWORD* out, DWORD value) {
    if (out != nullptr) *out = value;
}

}  // namespace

extern "C" void PvTranslateCallerID(const BYTE* data, DWORD length, char* number, char* name,
                                    char* date_time, char* message_waiting) {
    // All four texts are made before the outputs are looked at, so a null output changes nothing
    // in the others.
    mv::CallerIdTexts texts = mv::translate_caller_id(data, length);
    put_text(number, texts.number);
    put_text(name, texts.name);
    put_text(date_time, texts.date_time);
    put_text(message_waiting, texts.message_waiting);
}

extern "C" void PvTranslateDeviceCaps(const BYTE* data, DWORD length, DWORD* caps, DWORD* ext_caps,
                                      DWORD* build) {
    // The outputs share one decoded record, and a field that is 0 still overwrites what the caller
    // had there.
    mv::DeviceCaps record = mv::decode_caps_record_serial(data, length);
    put_word(caps, record.caps);
    put_word(ext_caps, record.ext_caps);
    put_word(build, record.build);
}
