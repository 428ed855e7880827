/*
 * Looks up the IP-telephony application's window afresh for a request, so no handle is kept that
 * could go stale when that program restarts. Commands travel as a WM_COPYDATA block and their
 * answer is the message result, while the configuration request is a plain message that can be
 * sent or posted. Sent messages give up after kRequestTimeoutMs.
 */
#include "hidden/ip_app/ip_app_interface.h"

#include <sys/stat.h>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/hidden_channel.h"
#include "common/program_paths.h"
#include "common/wm_user2_codes.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/win32/process_start.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

// The time a request may take before it counts as not served.
constexpr UINT kRequestTimeoutMs = 30000;

}  // namespace

HWND IpAppInterface::window() const {
    return FindWindow(hidden_channel::kIpAppWindowClass, nullptr);
}

std::string IpAppInterface::program_path() const {
    std::string path;
    win32::ip_app_program(path);
    return path;
}

bool IpAppInterface::installed() const {
    std::string path;
    return win32::ip_app_program(path) != 0;
}

bool IpAppInterface::start() {
    return start_program(program_path(), {}, StartMode::Hidden);
}

LRESULT IpAppInterface::request(DWORD command, DWORD parameter, const void* data,
                                std::size_t bytes) {
    hide_log(" Command to IP:;C%.08lx,%.08lx", static_cast<unsigned long>(command),
             static_cast<unsigned long>(parameter));
    const HWND target = window();
    // This exit runs the missing handler; a send that fails or times out below returns the same
    // code without running it.
    if (!target) return missing();
    CommandBlock block = make_command_block(0, command, 0, data, bytes);
    block.request_class = command;
    block.parameter = parameter;
    // The block is a local, so the message has to be sent, not posted: its address is good only
    // until this function returns.
    COPYDATASTRUCT cds{hidden_channel::kKindIpRequest, static_cast<DWORD>(sizeof block), &block};
    DWORD_PTR result = 0;
    if (!SendMessageTimeout(target, WM_COPYDATA, target, reinterpret_cast<LPARAM>(&cds),
                            SMTO_NORMAL, kRequestTimeoutMs, &result))
        return static_cast<LRESULT>(cmd_result::kIpAppMissing);
    // Going through DWORD keeps a code such as 0x80000043 from being sign-extended where LRESULT
    // is wider than 32 bits.
    return static_cast<LRESULT>(static_cast<DWORD>(result));
}

LRESULT IpAppInterface::missing() {
    if (on_missing_) on_missing_();
    return static_cast<LRESULT>(cmd_result::kIpAppMissing);
}

LRESULT IpAppInterface::request_text(DWORD command, const std::string& text) {
    // One byte is kept for the terminating zero: at a data size of 512, a text of 600 characters
    // is cut to 511 and sent as 512 bytes. An empty text still sends its zero, with parameter 1.
    const std::size_t n = std::min(text.size(), kCommandDataSize - 1);
    std::string bounded(text, 0, n);
    return request(command, static_cast<DWORD>(n + 1), bounded.c_str(), n + 1);
}

LRESULT IpAppInterface::configure(DWORD kind, bool pstn_usable, bool wait) {
    const HWND target = window();
    // Kind 1 gives 65537 with a usable PSTN line and 65538 without one; kind 0 gives 1 or 2.
    const LPARAM param = static_cast<LPARAM>(kind * 65536 + (pstn_usable ? 1 : 2));
    if (!target) return -1;
    if (!wait)
        return PostMessage(target, wm_user2::kMessage, wm_user2::kOpenDialog, param) ? 0 : -1;
    DWORD_PTR result = 0;
    if (!SendMessageTimeout(target, wm_user2::kMessage, wm_user2::kOpenDialog, param, SMTO_NORMAL,
                            kRequestTimeoutMs, &result))
        return -1;
    // Going through LONG, unlike in request(), keeps the sign: an answer of 0xFFFFFFFF becomes -1.
    return static_cast<LRESULT>(static_cast<LONG>(result));
}

}  // namespace mv::hidden
