// The exports of KdxUSB with C linkage: argument checks and results of each,
// in the order the device API gives them, over the library state
// (library.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kobj/kernel_objects.h"
#include "usb/caller_id_signal.h"
#include "usb/country_selection.h"
#include "usb/event_text.h"
#include "usb/hardware_chips_editor.h"
#include "usb/hardware_presets_editor.h"
#include "usb/international_tones.h"
#include "usb/international_tones_editor.h"
#include "usb/kdxusb_api.h"
#include "usb/library.h"
#include "usb/report_writers.h"
#include "usb/results.h"
#include "usb/ring_pattern_editor.h"
#include "usb/ring_patterns.h"
#include "usb/tone_detectors.h"
#include "usb/tone_mixer.h"
#include "usb/wave_association.h"

using namespace mv::kdxusb;

namespace {

// PvGetRingName refuses a smaller buffer with kFailed before it looks at the ring number, so even
// an unknown ring reports the short buffer first.
constexpr LONG kMinRingNameBuffer = 64;
constexpr char kDefaultRingName[] = "Default";
// The last bin PvGetIndexFreq tells apart: 256 * 8000 / 512 = 4000 Hz, and higher bins give the
// same answer.
constexpr int kMaxFftBin = 256;

// Copies `text` with its terminator into a caller buffer of `size` bytes,
// never past it: a short buffer gets the text cut and terminated.
LONG copy_text(char* buffer, LONG size, const std::string& text) {
    // The size must be at least 1 before the subtraction below, because 0 - 1 in an unsigned type
    // would wrap to a huge count.
    if (!buffer || size <= 0) return kBadArgument;
    // One byte is kept for the terminator: with size 4, "Default" becomes "Def", and with size 1
    // only the terminator is written.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return kOk;
}

// Handed to translate_event as its lookup from pattern number to media; a number with no pattern
// gives 0.
int pattern_media(int pattern) {
    auto p = ring_pattern(pattern);
    return p ? p->media : 0;
}

LONG write(const Report& r) {
    return library().write_report(r) ? kOk : kFailed;
}

}  // namespace

extern "C" {

// The two I/O callbacks, their user values and the LONG before `version` are accepted and ignored.
// `version` may be null, and it is written only when initialisation succeeds.
LONG PvInitialize(PvEventCallback callback, LONG_PTR user, PvIoCallback, LONG_PTR, PvIoCallback,
                  LONG_PTR, LONG, LONG* version, HWND display) {
    LONG r = library().initialize(callback, user, display);
    if (r == kOk && version) *version = kLibraryVersion;
    return r;
}

LONG PvShutdown(LONG reserved) {
    return library().shutdown(reserved);
}

LONG PvOpen() {
    return library().open();
}

LONG PvClose(LONG reserved) {
    return library().close(reserved);
}

LONG PvDoCommand(LONG command, LONG data, LONG, LONG) {
    return library().do_command(static_cast<DWORD>(command), static_cast<DWORD>(data));
}

LONG PvHardwareReset(LONG reserved) {
    return library().hardware_reset(reserved);
}

// Sends nothing to the device; the result only tells whether the library has been initialised.
LONG PvSoftwareReset() {
    return library().initialised() ? kOk : kNotInitialised;
}

LONG PvGetDriverVersion(LONG* version) {
    if (!version) return kNullPointer;
    *version = kLibraryVersion;
    return kOk;
}

LONG PvGetDevType(LONG, LONG) {
    return library().product_id();
}

LONG PvGetDeviceName(char* buffer, LONG size) {
    return copy_text(buffer, size, library().identity().product);
}

LONG PvGetDeviceSN(char* buffer, LONG size) {
    return copy_text(buffer, size, library().identity().serial);
}

LONG PvGetRawDeviceRevision() {
    WORD v = library().identity().version;
    // A version of 0 in the identity is answered as 23, so a caller does not get 0 from here.
    return v == 0 ? 23 : v;
}

LONG PvGetCapsBytes(BYTE* buffer, LONG* size) {
    if (!buffer || !size) return kBadArgument;
    auto caps = library().completed_caps();
    // The sign is tested before the conversion to size_t, since a negative size would turn into a
    // huge one. The block is cut to the caller's room, but *size then receives its full length, so
    // a caller can pass 0 to learn how much to allocate.
    if (*size > 0) std::memcpy(buffer, caps.data(), std::min<std::size_t>(*size, caps.size()));
    *size = static_cast<LONG>(caps.size());
    return kOk;
}

LONG PvGetCidNativeBuffer(BYTE* buffer, LONG* size) {
    if (!buffer || !size) return kBadArgument;
    // Zero or negative sizes count as no room. *size is both input and output: it brings the room
    // and leaves with the value that copy returns.
    std::size_t room = *size > 0 ? static_cast<std::size_t>(*size) : 0;
    *size = static_cast<LONG>(library().caller_id_buffer().copy(buffer, room));
    return kOk;
}

LONG PvGetMute(LONG* muted) {
    if (!muted) return kNullPointer;
    *muted = library().input_muted() ? 1 : 0;
    return kOk;
}

LONG PvSetMute(LONG) {
    return kOk;
}

LONG PvGetNumRings(LONG* count) {
    if (!count) return kBadArgument;
    std::uint16_t pid = library().product_id();
    // The extra one is ring 0, the default ring, which is not in the pattern table. Products other
    // than 4, 6 and 7 leave *count as the caller set it and still get kOk.
    if (pid == 4) *count = ring_pattern_count() + 1;
    if (pid == 6 || pid == 7) *count = 1;
    return kOk;
}

LONG PvGetRingName(LONG ring, char* buffer, LONG size) {
    if (!buffer) return kBadArgument;
    if (size < kMinRingNameBuffer) return kFailed;
    // Ring 0 has a fixed name and needs no table; numbers from 1 are looked up as patterns, which
    // agrees with the count PvGetNumRings gives for product 4.
    if (ring == 0) return copy_text(buffer, size, kDefaultRingName);
    auto p = ring_pattern(ring);
    if (!p) return kOutOfRange;
    return copy_text(buffer, size, p->name);
}

LONG PvSetRingPattern(LONG) {
    return kOk;
}

// Either pointer may be null. The result is a bit mask of what was not asked for: 0 with both
// pointers, 1 without wave_out, 2 without wave_in, 3 with neither.
LONG GetAssociatedWaveDrvIndexes(LONG* wave_in, LONG* wave_out) {
    WaveIds ids = library().wave_ids();
    if (wave_out) *wave_out = ids.wave_out;
    if (wave_in) *wave_in = ids.wave_in;
    return (wave_out ? 0 : 1) + (wave_in ? 0 : 2);
}

LONG GetWaveOutDrvIndex(LONG* id) {
    if (!id) return kFailed;
    *id = library().wave_ids().wave_out;
    return kOk;
}

// A nonzero `aux` selects the auxiliary input in place of the normal one.
LONG GetWaveInDrvIndex(LONG* id, BYTE aux) {
    if (!id) return kBadArgument;
    WaveIds ids = library().wave_ids();
    *id = aux ? ids.wave_aux : ids.wave_in;
    return kOk;
}

// Searches the system's mixers on each call instead of reading the stored wave ids. The search
// result goes into *id as it is, negative codes included, while the call itself returns kOk.
LONG GetMixerDrvIndex(LONG* id) {
    if (!id) return kFailed;
    *id = find_mixer(system_wave_devices(), library().product_id());
    return kOk;
}

// There is no size argument, so the buffer must have room for the longest event text. The result
// comes straight from translate_event.
LONG PvTranslateEventToString(char* buffer, LONG code, LONG data) {
    if (!buffer) return kBadArgument;
    return translate_event(buffer, code, data, pattern_media);
}

LONG PvGetIndexFreq(LONG bin, float* frequency) {
    if (!frequency) return kBadArgument;
    // Only the upper end is limited. Bins are 8000 / 512 = 15.625 Hz apart, so bin 64 gives 1000
    // Hz and bin 300 gives 4000 Hz.
    if (bin > kMaxFftBin) bin = kMaxFftBin;
    *frequency = static_cast<float>(bin) * 8000.0f / 512.0f;
    return kOk;
}

// A null `items` or a count of 0 or less is not an error: it reaches the library as an empty list.
// Too many tones silence the mixer before the call is refused, so a rejected request does not
// leave the earlier tones sounding.
LONG PvGenerateTones(const void* items, LONG count) {
    std::vector<ToneItem> list;
    if (items && count > 0) {
        if (count > ToneMixer::kOscillators) {
            library().tones().silence();
            return kBadArgument;
        }
        list.resize(static_cast<std::size_t>(count));
        // The caller's memory must hold `count` records with exactly ToneItem's layout. Copying
        // bytes avoids relying on the alignment of an untyped pointer.
        std::memcpy(list.data(), items, list.size() * sizeof(ToneItem));
    }
    return library().generate_tones(list);
}

LONG PvGenerateETSI_CID(const void* record) {
    if (!record) return kNullPointer;
    CidRecord r;
    // Reads a whole CidRecord whatever its flags say, so the caller must supply the full size.
    std::memcpy(&r, record, sizeof r);
    return library().generate_caller_id(r);
}

LONG PvGenerateCallerID(LONG mode, const char* name, const char* number, const char* date,
                        LONG privacy, LONG call_waiting) {
    CidRecord r{};
    r.mode = static_cast<std::uint8_t>(mode);
    // Copies at most the field's size and answers the length used; null counts as empty. A text
    // that fills its field has no terminator, which is why the name and number lengths are stored
    // beside them.
    auto copy = [](char* to, std::size_t room, const char* from) {
        const std::size_t n = from ? strnlen(from, room) : 0;
        if (n) std::memcpy(to, from, n);
        return static_cast<std::uint8_t>(n);
    };
    r.name_length = copy(r.name, sizeof r.name, name);
    r.number_length = copy(r.number, sizeof r.number, number);
    copy(r.date, sizeof r.date, date);
    r.flags = cid_flag::kName | cid_flag::kNumber | cid_flag::kDate | cid_flag::kRing;
    // Privacy 1 and 2 each add one flag; other values add none. The name and number are still
    // copied into the record in each case.
    if (privacy == 1) r.flags |= cid_flag::kPrivate;
    if (privacy == 2) r.flags |= cid_flag::kOutOfArea;
    r.options = call_waiting ? cid_option::kCallWaiting : 0;
    r.level = kCallerIdLevel;
    return PvGenerateETSI_CID(&r);
}

// Builds a record that carries only the message-waiting flag, with 0xFF for on and 0 for off, and
// sends it through the same path as a full caller ID.
LONG PvSetVisualMsgLamp(LONG on) {
    CidRecord r{};
    r.mode = 1;
    r.message_waiting = on ? 0xFF : 0;
    r.flags = cid_flag::kMessageWaiting;
    r.level = kCallerIdLevel;
    return PvGenerateETSI_CID(&r);
}

// Works as PvGenerateTones does: a null or empty table is passed on as an empty list, and a table
// that is too long clears the monitored rows before it is refused.
LONG PvMonitorTones(LONG, const void* items, LONG count) {
    std::vector<MonitorItem> list;
    if (items && count > 0) {
        if (static_cast<std::size_t>(count) > ToneDetectors::kMaxRows) {
            library().detection().detectors().monitor({});  // the table is left empty
            return kBadArgument;
        }
        list.resize(static_cast<std::size_t>(count));
        std::memcpy(list.data(), items, list.size() * sizeof(MonitorItem));
    }
    return library().detection().detectors().monitor(list);
}

// The kind is narrowed to 16 bits, so 65537 addresses the same threshold as 1.
LONG PvSetThreshold(LONG kind, LONG value) {
    return library().detection().detectors().set_threshold(static_cast<std::int16_t>(kind), value);
}

LONG PvGetThreshold(LONG kind, LONG* value) {
    if (!value) return kFailed;
    // The value is read into a local first, so *value stays unchanged when the lookup fails.
    long v = 0;
    const int r =
        library().detection().detectors().get_threshold(static_cast<std::int16_t>(kind), &v);
    if (r == 0) *value = static_cast<LONG>(v);
    return r;
}

LONG PvSetHardwareRegs(BYTE bank, BYTE value, const BYTE* data, LONG count) {
    if (!data) return kNullPointer;
    // A negative count has to be stopped here, before the conversion to size_t makes it huge. The
    // upper limit and the bank letter are checked by register_bank_report, which answers with no
    // report.
    if (count < 0) return kBadArgument;
    auto r = register_bank_report(bank, value, {data, static_cast<std::size_t>(count)});
    if (!r) return kBadArgument;
    return write(*r);
}

LONG PvSetDTMF_Thresholds(BYTE selector, BYTE value) {
    return write(dtmf_thresholds_report(selector, value));
}

// Changes one byte of the kept state report and sends the whole of it. The answer is 1 for sent
// and 0 for not sent, unlike the kOk and kFailed of its neighbours.
LONG PvTestLEDs(BYTE pattern) {
    return library().state().change_and_send(
               [pattern](Report& r) { r[output::kLedPattern] = pattern; })
               ? 1
               : 0;
}

LONG PvSetDeviceSN(const BYTE* serial, LONG length) {
    // A longer serial is accepted, but only its first kSerialReportBytes bytes are sent.
    if (!serial || length < static_cast<LONG>(kSerialReportBytes)) return kBadArgument;
    return write(serial_number_report(
        std::span<const std::uint8_t, kSerialReportBytes>(serial, kSerialReportBytes)));
}

LONG PvUploadMelody(const BYTE* melody, LONG length) {
    // A null melody is allowed only with length 0. The list of reports then still holds the start
    // report, so front() below is valid.
    if (length < 0 || (length > 0 && !melody)) return kBadArgument;
    auto reports = melody_reports({melody, static_cast<std::size_t>(length)});
    library().write_report(reports.front());  // the start report's result is not tested
    // The data reports go out in order and the first failure ends the upload, leaving the later
    // ones unsent.
    for (std::size_t i = 1; i < reports.size(); ++i)
        if (!library().write_report(reports[i])) return kFailed;
    return kOk;
}

LONG PvUploadDefaultMelody() {
    return write(default_melody_report());
}

LONG PvE2Rom(LONG operation, const BYTE* data, const char* access_code) {
    // The access code is checked first, so a wrong code gives the same answer whatever the other
    // arguments are. After it, only operation 2 insists on data, and operation 3 exists only for
    // product 5.
    if (!eeprom_access_allowed(access_code)) return kAccessCodeMismatch;
    if (operation < 0 || operation > 3) return kNullPointer;
    if (operation == 2 && !data) return kNullPointer;
    if (operation == 3 && library().product_id() != 5) return kOutOfRange;
    return write(eeprom_report(operation, data));
}

LONG PvDistinctiveRingDlg(HWND parent) {
    return run_ring_pattern_editor(parent);
}

LONG PvHardwareChipsDlg(HWND parent) {
    return run_hardware_chips_editor(parent);
}

LONG PvInternationalHardwareDlg(HWND parent) {
    return run_hardware_presets_editor(parent);
}

LONG PvInternationalTonesDlg(HWND parent) {
    return run_international_tones_editor(parent);
}

LONG PvSetLocalCountry(LONG, const char* code) {
    return set_local_country(code);
}

LONG PvSetDestinationCountry(LONG, const char* code) {
    return set_destination_country(code);
}

LONG PvGetLocalCountry(LONG, char* code) {
    if (!code) return kFailed;
    // No size is passed in, so the caller's buffer must hold kCountryCodeMax + 1 bytes.
    return copy_text(code, kCountryCodeMax + 1, tone_table_country(ToneTableKind::Local));
}

LONG PvGetDestinationCountry(LONG, char* code) {
    if (!code) return kFailed;
    return copy_text(code, kCountryCodeMax + 1, tone_table_country(ToneTableKind::Destination));
}

// This export and those after it ignore their arguments and answer kFailed without touching the
// library. They have C linkage, so callers that look them up by name depend on the exact spelling.
LONG PvRead(LONG, LONG, LONG, LONG) {
    return kFailed;
}
LONG PvWrite(LONG, LONG, LONG, LONG) {
    return kFailed;
}
LONG PvOpenEx(LONG, LONG) {
    return kFailed;
}
LONG PvCloseEx(LONG) {
    return kFailed;
}
LONG PvSetVolume(LONG, LONG) {
    return kFailed;
}
LONG PvGetVolume(LONG, LONG) {
    return kFailed;
}
LONG PvSuspend(LONG) {
    return kFailed;
}
LONG PvCheckIrq(LONG, LONG) {
    return kFailed;
}
LONG PvUpdateInitialize(LONG, LONG) {
    return kFailed;
}
LONG PvUpdateWrite(LONG, LONG, LONG) {
    return kFailed;
}
LONG PvUpdateVerify(LONG, LONG, LONG) {
    return kFailed;
}
LONG PvUpdateShutdwon(LONG) {
    return kFailed;
}

}  // extern "C"
