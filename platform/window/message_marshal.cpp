/*
 * Copies the data behind a message's pointer argument so that a window procedure on another thread
 * or process can use it, and carries the answer back. On the sending side pack fills a Packed, and
 * unpack_answer later writes the returned bytes into the sender's buffer. On the receiving side an
 * Unpacked turns the Packed into arguments for the window procedure, and its answer method is
 * called once that procedure has returned. Both sides pick the treatment from the message number
 * through marshal_of, so they must agree on it.
 */
#include "platform/window/message_marshal.h"

#include <cstring>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/window/message_wire.h"
#include "platform/window/window_internal.h"

namespace mv::platform::win {
namespace {

// A null pointer becomes an empty text, a single zero byte. Longer text is cut without an error:
// strnlen looks at no more than max bytes, and the extra byte of the vector stays zero as the
// terminator.
std::vector<std::uint8_t> text_bytes(LPARAM lparam, std::size_t max) {
    const char* text = reinterpret_cast<const char*>(lparam);
    if (!text) text = "";
    std::size_t n = strnlen(text, max);
    std::vector<std::uint8_t> v(n + 1, 0);
    std::memcpy(v.data(), text, n);
    return v;
}

}  // namespace

// The message port also compares this result with the kind a sender states and refuses a mismatch,
// so a new case here changes what crosses between processes.
Marshal marshal_of(UINT message) {
    switch (message) {
        case WM_COPYDATA:
            return Marshal::CopyData;
        case WM_SETTEXT:
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case LB_SELECTSTRING:
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
        case CB_SELECTSTRING:
            return Marshal::StringIn;
        case WM_GETTEXT:
            return Marshal::TextOut;
        case LB_GETTEXT:
        case CB_GETLBTEXT:
            return Marshal::ListTextOut;
        case kAutomationMessage:
            return Marshal::Automation;
        default:
            return Marshal::None;
    }
}

bool pack(UINT message, WPARAM wparam, LPARAM lparam, Packed* out) {
    out->kind = marshal_of(message);
    // Cleared before anything can fail, so a Packed that is used again keeps no bytes or sizes of
    // an earlier message.
    out->in.clear();
    out->copy_data = 0;
    out->out_cap = 0;
    switch (out->kind) {
        case Marshal::None:
            return true;
        case Marshal::CopyData: {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            // A null lpData passes when cbData is 0; the copy is then empty.
            if (!cds || (cds->cbData > 0 && !cds->lpData) || cds->cbData > wire::kMaxPayload) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            out->copy_data = cds->dwData;
            const auto* bytes = static_cast<const std::uint8_t*>(cds->lpData);
            out->in.assign(bytes, bytes + cds->cbData);
            return true;
        }
        case Marshal::StringIn:
            // One byte is held back for the terminator, so text and zero together fit in
            // kMaxPayload.
            out->in = text_bytes(lparam, wire::kMaxPayload - 1);
            return true;
        case Marshal::TextOut:
            out->out_cap =
                static_cast<std::uint32_t>(wparam > wire::kMaxPayload ? wire::kMaxPayload : wparam);
            return true;
        case Marshal::ListTextOut:
            out->out_cap = kListTextChars;
            return true;
        case Marshal::Automation: {
            const auto* call = reinterpret_cast<const AutomationCall*>(lparam);
            if (!call || call->request_len > wire::kMaxPayload) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            out->in.assign(call->request, call->request + call->request_len);
            out->out_cap = wire::kMaxPayload;
            return true;
        }
    }
    return true;
}

// Takes the sender's original arguments, since lparam is still the sender's own pointer here.
void unpack_answer(UINT message, WPARAM wparam, LPARAM lparam, LRESULT result,
                   const std::vector<std::uint8_t>& answer) {
    switch (marshal_of(message)) {
        case Marshal::TextOut: {
            char* buf = reinterpret_cast<char*>(lparam);
            if (!buf || wparam == 0) return;
            std::size_t n = answer.size() < wparam ? answer.size() : wparam;
            std::memcpy(buf, answer.data(), n);
            // A full buffer gives up its last byte to the terminator. With wparam 4 and the answer
            // "abcd" plus zero, n is 4 and buf[3] is overwritten, leaving "abc"; with wparam 10
            // and "abc" plus zero, n is 4 and buf[4] is set.
            buf[n > 0 && n == wparam ? n - 1 : n] = '\0';
            return;
        }
        case Marshal::ListTextOut: {
            // The caller sized the buffer with LB_GETTEXTLEN / CB_GETLBTEXTLEN,
            // as the list controls require.
            // An answer is never longer than a list item can be.
            char* buf = reinterpret_cast<char*>(lparam);
            // A negative result means the call failed, and the sender's buffer is left untouched.
            if (!buf || result < 0 || answer.empty()) return;
            std::size_t n = answer.size() < kListTextChars ? answer.size() : kListTextChars;
            std::memcpy(buf, answer.data(), n);
            buf[n - 1] = '\0';
            return;
        }
        case Marshal::Automation: {
            const auto* call = reinterpret_cast<const AutomationCall*>(lparam);
            if (call && call->reply) call->reply->assign(answer.begin(), answer.end());
            return;
        }
        default:
            return;
    }
}

// For every kind but None, lparam_ points into this object's own members, so it must stay alive
// and in place until the window procedure has returned.
Unpacked::Unpacked(UINT message, WPARAM wparam, LPARAM lparam, const Packed& packed)
    : kind_(packed.kind), wparam_(wparam) {
    switch (kind_) {
        case Marshal::None:
            lparam_ = lparam;
            break;
        case Marshal::CopyData:
            buf_ = packed.in;
            cds_.dwData = static_cast<ULONG_PTR>(packed.copy_data);
            cds_.cbData = static_cast<DWORD>(buf_.size());
            cds_.lpData = buf_.empty() ? nullptr : buf_.data();
            lparam_ = reinterpret_cast<LPARAM>(&cds_);
            break;
        case Marshal::StringIn:
            buf_ = packed.in;
            // Bytes that came over a connection are not certain to end in zero, so a missing
            // terminator is added before the receiver sees a text pointer.
            if (buf_.empty() || buf_.back() != 0) buf_.push_back(0);
            lparam_ = reinterpret_cast<LPARAM>(buf_.data());
            break;
        case Marshal::TextOut:
            // The receiver fills at most what the sender can take.
            wparam_ = packed.out_cap;
            // The spare zero byte lies beyond the size the receiver is told, so text that fills
            // all of out_cap still ends in zero.
            buf_.assign(static_cast<std::size_t>(packed.out_cap) + 1, 0);
            lparam_ = reinterpret_cast<LPARAM>(buf_.data());
            break;
        case Marshal::ListTextOut:
            buf_.assign(static_cast<std::size_t>(kListTextChars) + 1, 0);
            lparam_ = reinterpret_cast<LPARAM>(buf_.data());
            break;
        case Marshal::Automation:
            buf_ = packed.in;
            call_.request = buf_.data();
            call_.request_len = buf_.size();
            call_.reply = &reply_;
            lparam_ = reinterpret_cast<LPARAM>(&call_);
            break;
    }
}

std::vector<std::uint8_t> Unpacked::answer(LRESULT result) const {
    switch (kind_) {
        case Marshal::TextOut:
        case Marshal::ListTextOut: {
            if (buf_.empty() || result < 0) return {};
            std::size_t cap = buf_.size() - 1;
            // The search stops before the spare byte. With an out_cap of 4 the buffer has 5 bytes
            // and n is at most 4, so the answer with its zero is at most 5 bytes, just what the
            // port accepts for that request.
            std::size_t n = strnlen(reinterpret_cast<const char*>(buf_.data()), cap);
            std::vector<std::uint8_t> v(buf_.begin(), buf_.begin() + static_cast<long>(n));
            v.push_back(0);
            return v;
        }
        case Marshal::Automation: {
            // Cut here because the port drops a connection whose answer exceeds what the request
            // allows.
            std::size_t n = reply_.size() > wire::kMaxPayload ? wire::kMaxPayload : reply_.size();
            return std::vector<std::uint8_t>(reply_.begin(), reply_.begin() + static_cast<long>(n));
        }
        default:
            return {};
    }
}

}  // namespace mv::platform::win
