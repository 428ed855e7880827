/*
 * Lays out output reports as byte arrays and decides whether an EEPROM access code is accepted.
 * The builders send nothing; the caller writes what they return, keeping the order of a melody's
 * reports. Fields after the command start at byte 4, except in the serial number report, which
 * fills its own header from byte 1.
 */
#include "usb/report_writers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::kdxusb {

std::optional<Report> register_bank_report(BYTE bank, BYTE value,
                                           std::span<const std::uint8_t> data) {
    // Data starts at byte 6, so the 59 bytes allowed end at byte 64. Empty data is accepted.
    if ((bank != output::kBankA && bank != output::kBankB) || data.size() > kMaxRegisterBytes)
        return std::nullopt;
    Report r = make_output_report(bank);
    r[4] = 8;
    r[5] = value;
    std::copy(data.begin(), data.end(), r.begin() + 6);
    return r;
}

Report dtmf_thresholds_report(BYTE selector, BYTE value) {
    Report r = make_output_report(output::kDtmfThresholds);
    r[4] = 0;
    r[5] = selector;
    r[6] = r[7] = r[8] = value;
    return r;
}

Report serial_number_report(std::span<const std::uint8_t, kSerialReportBytes> serial) {
    Report r{};
    r[1] = 'K';
    r[2] = 'D';
    r[3] = 'X';
    r[4] = '!';
    r[5] = 0x10;
    std::copy(serial.begin(), serial.end(), r.begin() + 6);
    return r;
}

std::vector<Report> melody_reports(std::span<const std::uint8_t> melody) {
    std::vector<Report> reports;
    Report start = make_output_report(output::kMelodyStart);
    start[4] = 1;
    start[5] = 0;
    reports.push_back(start);
    for (std::size_t at = 0; at < melody.size(); at += kMelodyChunk) {
        std::size_t n = std::min(kMelodyChunk, melody.size() - at);
        Report r = make_output_report(output::kMelodyData);
        bool last = at + n >= melody.size();
        // Full chunks before the last carry their size here, the last its size less one: 130 bytes
        // give 60, 60 and 9. An empty melody yields the start report alone.
        r[4] = static_cast<std::uint8_t>(last ? n - 1 : kMelodyChunk);
        std::copy_n(melody.begin() + static_cast<long>(at), n, r.begin() + 5);
        reports.push_back(r);
    }
    return reports;
}

Report default_melody_report() {
    return make_output_report(output::kDefaultMelody);
}

// Operations 0 to 3 become the commands 'a' to 'd'. For operation 2, data must hold 22 bytes; null
// leaves them zero.
Report eeprom_report(int operation, const std::uint8_t* data) {
    Report r = make_output_report(static_cast<std::uint8_t>('a' + operation));
    if (operation == 2) {
        r[4] = kEepromDataBytes;
        if (data) std::memcpy(r.data() + 5, data, kEepromDataBytes);
    }
    return r;
}

}  // namespace mv::kdxusb

namespace mv::kdxusb {

namespace {

constexpr std::size_t kAccessCodeDigits = 7;

bool is_access_code(const char* text) {
    if (std::strlen(text) != kAccessCodeDigits) return false;
    for (std::size_t i = 0; i < kAccessCodeDigits; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace

bool eeprom_access_allowed(const char* access_code) {
    if (!access_code) return false;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kLibraryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char setting[16] = {};
    // One byte is held back so that the zeroed buffer still ends in a NUL if the value was stored
    // without one. A longer value fails the query.
    DWORD type = 0, size = sizeof setting - 1;
    LONG r = RegQueryValueEx(key, kAccessCodeValue, nullptr, &type,
                             reinterpret_cast<BYTE*>(setting), &size);
    RegCloseKey(key);
    // The setting is checked before the comparison, so a malformed one matches no code, not even
    // an identical one.
    if (r != ERROR_SUCCESS || type != REG_SZ || !is_access_code(setting)) return false;
    return std::strcmp(setting, access_code) == 0;
}

}  // namespace mv::kdxusb
