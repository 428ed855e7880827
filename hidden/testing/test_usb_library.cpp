// For tests only: a USB device library that plays the device behind the USB
// library's device API (see test_usb_control.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "hidden/testing/test_usb_control.h"
#include "platform/core/session_root.h"
#include "platform/core/win_types.h"

namespace {

using EventCallback = LONG (*)(LONG, LONG, LONG_PTR, const void*, LONG, LONG);
using IoCallback = LONG (*)(LONG, LONG, LONG_PTR, void*, LONG, LONG);

constexpr LONG kVersion = 2089;
constexpr LONG kErrNotSupported = -3;
constexpr LONG kErrAlreadyOpen = -6;
constexpr LONG kErrNotOpen = -7;
constexpr LONG kErrReserved = -14;
constexpr LONG kErrNotInitialised = -15;
constexpr LONG kErrAlreadyInitialised = -17;

// A code of 0 stands for silence: PvDoCommand then succeeds without raising an event.
struct Reply {
    LONG code;
    LONG parameter;
};

// One mutex guards all of these fields. It is not recursive, so code that holds it must not call
// record() or raise(), which take it themselves. That is why the entry points record first and
// lock afterwards.
struct Device {
    std::mutex mutex;
    bool initialised = false;
    bool open = false;
    bool answer_open = true;
    EventCallback callback = nullptr;
    LONG_PTR user = 0;
    LONG muted = 0;
    LONG wave_out = -2;
    // Keyed by command, so command 8 leads to event 200 with parameter 4. For event 226 the
    // parameter stored here is not used: PvDoCommand sends a length of 8 and the block.
    std::map<LONG, Reply> replies = {
        {1, {192, 0x04}}, {8, {200, 0x04}}, {17, {193, 50}}, {24, {201, 0x18}}, {33, {226, 8}},
        {40, {202, 0}},   {56, {203, 0}},   {72, {204, 0}},  {88, {205, 0}},
    };
    BYTE caps[8] = {0x1F, 0xF0, 0x8D, 0xCF, 0x12, 0x00, 0x00, 0x07};
    std::string calls;
};

// Built on first use, so no entry point depends on the order of static initialisation when the
// library is loaded.
Device& device() {
    static Device d;
    return d;
}

// The format attribute lets the compiler check the arguments against the format; callers cast LONG
// to int to match %d.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    char line[384];
    va_list args;
    va_start(args, format);
    // At most 382 characters and the null are written, which leaves one byte of the 384 for the
    // newline appended below. The longest line, a caller-ID request with 232 hexadecimal digits,
    // takes 251.
    std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    std::strcat(line, "\n");
    {
        // The lock covers only the copy in memory and is released before the file is touched.
        std::lock_guard lock(device().mutex);
        device().calls += line;
    }
    const std::string path = mv::platform::session_path(kTestUsbCallsLog);
    // O_APPEND puts each line at the file's current end, and a line goes out in a single write. If
    // the file can't be opened, the copy in memory has already been made and the call being
    // recorded goes on as usual.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const ssize_t n = ::write(fd, line, std::strlen(line));
    (void)n;
    ::close(fd);
}

// Copies the callback and its user value under the lock and calls after releasing it, so that the
// client may call the device API from inside its callback without a deadlock. Without a callback,
// as before PvInitialize or after PvShutdown, the event is dropped.
void raise(LONG code, LONG parameter, const void* data, LONG extra) {
    EventCallback cb = nullptr;
    LONG_PTR user = 0;
    {
        std::lock_guard lock(device().mutex);
        cb = device().callback;
        user = device().user;
    }
    if (cb) cb(code, parameter, user, data, extra, 0);
}

}  // namespace

extern "C" {

// Keeps the event callback and its user value, and ignores both I/O callbacks. A second call
// without a PvShutdown between is refused with -17 and leaves the first callback in place.
LONG PvInitialize(EventCallback callback, LONG_PTR user, IoCallback, LONG_PTR, IoCallback, LONG_PTR,
                  LONG device_type, LONG* version, LONG) {
    record("PvInitialize %d", static_cast<int>(device_type));
    Device& d = device();
    std::lock_guard lock(d.mutex);
    if (d.initialised) return kErrAlreadyInitialised;
    d.initialised = true;
    d.callback = callback;
    d.user = user;
    if (version) *version = kVersion;
    return 0;
}

// The argument is checked before the state, so a nonzero value gives -14 even when nothing was
// initialised.
LONG PvShutdown(LONG reserved) {
    record("PvShutdown %d", static_cast<int>(reserved));
    if (reserved != 0) return kErrReserved;
    Device& d = device();
    std::lock_guard lock(d.mutex);
    if (!d.initialised) return kErrNotInitialised;
    d.initialised = false;
    d.callback = nullptr;
    return 0;
}

// The event is raised before this returns, so the client has to expect 127 while still inside its
// own PvOpen call. With the answer switched off the device still counts as open and 0 is returned;
// only the event is missing.
LONG PvOpen() {
    record("PvOpen");
    Device& d = device();
    bool answer = false;
    {
        std::lock_guard lock(d.mutex);
        if (!d.initialised) return kErrNotInitialised;
        if (d.open) return kErrAlreadyOpen;
        d.open = true;
        answer = d.answer_open;
    }
    if (answer) raise(127, 0, nullptr, 0);
    return 0;
}

// Closing a device that is not open succeeds, as long as the library is initialised.
LONG PvClose(LONG reserved) {
    record("PvClose %d", static_cast<int>(reserved));
    if (reserved != 0) return kErrReserved;
    Device& d = device();
    std::lock_guard lock(d.mutex);
    if (!d.initialised) return kErrNotInitialised;
    d.open = false;
    return 0;
}

// Looks the command up in the reply table and raises its event before returning. A command without
// an entry, such as 2, still returns 0, so the client can tell a missing answer only by the
// missing event.
LONG PvDoCommand(LONG command, LONG parameter, LONG, LONG) {
    record("PvDoCommand %d %d", static_cast<int>(command), static_cast<int>(parameter));
    Device& d = device();
    Reply reply{0, 0};
    BYTE block[10] = {};
    {
        std::lock_guard lock(d.mutex);
        if (!d.initialised) return kErrNotInitialised;
        if (!d.open) return kErrNotOpen;
        if (auto it = d.replies.find(command); it != d.replies.end()) reply = it->second;
        // The event's data is its code, the length 8 and the 8 capability bytes, 10 in all. The
        // block is on this stack, so the client must copy what it needs before its callback
        // returns.
        block[0] = 226;
        block[1] = 8;
        std::memcpy(block + 2, d.caps, sizeof d.caps);
    }
    if (reply.code == 226)
        raise(226, 8, block, 0);
    else if (reply.code != 0)
        raise(reply.code, reply.parameter, nullptr, 0);
    return 0;
}

LONG PvGetDevType(LONG, LONG) {
    return 4;
}

LONG PvGetMute(LONG* muted) {
    record("PvGetMute");
    if (!muted) return -1;
    std::lock_guard lock(device().mutex);
    *muted = device().muted;
    return 0;
}

LONG PvSetMute(LONG muted) {
    record("PvSetMute %d", static_cast<int>(muted));
    return 0;
}

// The value -2 has two roles here: the return value for a null pointer, and the device number
// stored on success.
LONG GetWaveInDrvIndex(LONG* id, BYTE) {
    if (!id) return -2;
    *id = -2;
    return 0;
}

LONG GetWaveOutDrvIndex(LONG* id) {
    if (!id) return -3;
    std::lock_guard lock(device().mutex);
    *id = device().wave_out;
    return 0;
}

LONG PvMonitorTones(LONG, const void*, LONG count) {
    record("PvMonitorTones %d", static_cast<int>(count));
    return 0;
}

LONG PvGenerateTones(const void*, LONG count) {
    record("PvGenerateTones %d", static_cast<int>(count));
    return 0;
}

LONG PvSetThreshold(LONG kind, LONG value) {
    record("PvSetThreshold %d %d", static_cast<int>(kind), static_cast<int>(value));
    return 0;
}

LONG PvGetThreshold(LONG, LONG* value) {
    if (!value) return kErrNotSupported;
    *value = 0;
    return 0;
}

LONG PvGetDeviceSN(char* buffer, LONG size) {
    record("PvGetDeviceSN %d", static_cast<int>(size));
    if (!buffer || size <= 0) return -2;
    // A short buffer gets a cut but terminated text: size 10 yields the first 9 characters and
    // still returns 0. The whole number needs 26 bytes.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "1234567890ABCDEAABBCCDDEE");
    return 0;
}

// The 116-byte request record, as hexadecimal bytes.
LONG PvGenerateETSI_CID(const void* record_data) {
    if (!record_data) {
        record("PvGenerateETSI_CID null");
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(record_data);
    // Two digits a byte and a final null make 233. Each snprintf writes its own null, which the
    // next byte's digits overwrite.
    char hex[2 * 116 + 1];
    for (int i = 0; i < 116; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    record("PvGenerateETSI_CID %s", hex);
    return 0;
}

LONG PvDistinctiveRingDlg(HWND) {
    return 0;
}

LONG PvGetNumRings(LONG* count) {
    if (!count) return -2;
    *count = 1;
    return 0;
}

// ---- Control ---------------------------------------------------------------

void TestUsb_SetReply(LONG command, LONG reply_code, LONG parameter) {
    // Adds a command that has no entry yet, or replaces the reply it has.
    std::lock_guard lock(device().mutex);
    device().replies[command] = {reply_code, parameter};
}

void TestUsb_SetCaps(const BYTE* caps) {
    std::lock_guard lock(device().mutex);
    std::memcpy(device().caps, caps, sizeof device().caps);
}

void TestUsb_SetOpenAnswer(LONG answer) {
    std::lock_guard lock(device().mutex);
    device().answer_open = answer != 0;
}

void TestUsb_SetWaveOut(LONG id) {
    std::lock_guard lock(device().mutex);
    device().wave_out = id;
}

void TestUsb_Raise(LONG code, LONG parameter, const void* data, LONG extra) {
    raise(code, parameter, data, extra);
}

// The result is the full length even when the copy is cut: with 10 characters recorded, a size of
// 4 copies 3 and a null and returns 10. A caller can pass a null buffer first to learn the length.
LONG TestUsb_Calls(char* buffer, LONG size) {
    std::lock_guard lock(device().mutex);
    const std::string& calls = device().calls;
    if (buffer && size > 0) {
        const std::size_t n = std::min(calls.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, calls.data(), n);
        buffer[n] = 0;
    }
    return static_cast<LONG>(calls.size());
}

// Empties only the copy in memory; the lines in the log file stay.
void TestUsb_Clear() {
    std::lock_guard lock(device().mutex);
    device().calls.clear();
}

}  // extern "C"
