// How a message's pointer argument crosses from one thread or process to
// another.
//
// Most messages carry numbers and travel as they are. The few that point at
// data are copied: WM_COPYDATA carries its bytes (and dwData) to the receiver,
// where they are valid during the call; WM_SETTEXT and the list-box and
// combo-box string messages carry their text; WM_GETTEXT, LB_GETTEXT and
// CB_GETLBTEXT get a buffer on the receiver's side whose text comes back into
// the sender's buffer. Between threads of one process these messages are
// copied too, so that a sender that gave up waiting (SendMessageTimeout) is
// never written to afterwards.
//
// Received texts are always terminated, and answers are cut to the buffer
// the sender gave (WM_GETTEXT) or to kListTextChars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace mv::platform::win {

enum class Marshal : std::uint32_t {
    None = 0,         // wParam and lParam are numbers
    CopyData = 1,     // lParam -> COPYDATASTRUCT
    StringIn = 2,     // lParam -> text
    TextOut = 3,      // lParam -> buffer of wParam characters, filled by the receiver
    ListTextOut = 4,  // lParam -> buffer sized by the caller through the ...LEN message
    Automation = 5,   // lParam -> AutomationCall (request bytes in, reply bytes out)
};

// The longest item text of a list box or combo box, with its terminating
// zero; the controls cut longer items, so a receiver's buffer of this size
// always holds an item.
inline constexpr std::uint32_t kListTextChars = 32 * 1024;

Marshal marshal_of(UINT message);

// The sender's side: what is copied out of the arguments.
struct Packed {
    Marshal kind = Marshal::None;
    std::vector<std::uint8_t> in;
    std::uint64_t copy_data = 0;
    std::uint32_t out_cap = 0;
};

// Copies the data of a message. False (ERROR_INVALID_PARAMETER) for a
// WM_COPYDATA without a structure or with bytes but no pointer, or data
// larger than one frame may carry.
bool pack(UINT message, WPARAM wparam, LPARAM lparam, Packed* out);

// Copies the receiver's answer into the sender's buffer.
void unpack_answer(UINT message, WPARAM wparam, LPARAM lparam, LRESULT result,
                   const std::vector<std::uint8_t>& answer);

// The receiver's side: rebuilds the pointer argument from the copied data for
// the duration of the call, then collects the answer.
class Unpacked {
  public:
    Unpacked(UINT message, WPARAM wparam, LPARAM lparam, const Packed& packed);
    // The arguments the receiving window procedure gets.
    WPARAM wparam() const { return wparam_; }
    LPARAM lparam() const { return lparam_; }
    std::vector<std::uint8_t> answer(LRESULT result) const;

  private:
    Marshal kind_;
    WPARAM wparam_ = 0;
    LPARAM lparam_ = 0;
    COPYDATASTRUCT cds_{};
    std::vector<std::uint8_t> buf_;
    std::string reply_;
    AutomationCall call_{};
};

}  // namespace mv::platform::win
