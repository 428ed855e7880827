// The requests and replies of the automation message: a little-endian byte
// stream of 32-bit numbers and length-prefixed texts. Readers check every
// length against what is left and give up on a short or malformed stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/automation.h"
#include "platform/ui/drawing.h"

namespace mv::ui::automation::wire {

// Turns automation requests and replies into bytes and back. A sender fills a Request and calls
// encode, which runs its fields through a Writer; the receiver wraps the bytes in a Reader and
// calls decode, which takes the same fields in the same order. Nothing in the stream names a
// field, so both sides must change together. The put and get pairs carry window states and
// drawings over the same two classes.
enum class Op : std::uint32_t {
    Describe = 1,
    Click = 2,
    Type = 3,
    Pick = 4,
    Slide = 5,
    MenuPick = 6,
    MenuCancel = 7,
    Drawing = 8,
    SelectItem = 9,
    ClickCell = 10,
    EditLabel = 11,
};

inline constexpr std::uint32_t kReplyOk = 1;
inline constexpr std::uint32_t kReplyFailed = 0;
inline constexpr std::uint32_t kMaxText = 1u << 20;
inline constexpr std::uint32_t kMaxCount = 1u << 16;
inline constexpr int kMaxMenuDepth = 8;

class Writer {
  public:
    void u32(std::uint32_t v) { buf_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void flag(bool b) { u32(b ? 1 : 0); }
    void text(const std::string& s) {
        // An overlong text is cut to kMaxText and the prefix gives the cut length, so a Reader
        // never meets a length above its own limit.
        std::uint32_t n = s.size() > kMaxText ? kMaxText : static_cast<std::uint32_t>(s.size());
        u32(n);
        buf_.append(s.data(), n);
    }
    const std::string& bytes() const { return buf_; }

  private:
    std::string buf_;
};

// Borrows the bytes without copying them, so the buffer must outlive the Reader. A failed read
// clears ok_ for good and later numbers come back as 0, so callers may read a whole record and
// test ok() once.
class Reader {
  public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    explicit Reader(const std::string& s)
        : p_(reinterpret_cast<const std::uint8_t*>(s.data())), n_(s.size()) {}
    bool ok() const { return ok_; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        if (!take(&v, sizeof v)) return 0;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool flag() { return u32() != 0; }
    std::string text() {
        std::uint32_t n = u32();
        if (!ok_ || n > kMaxText || n > n_) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        n_ -= n;
        return s;
    }
    // A count of items that follow, each at least `min_bytes` long.
    std::uint32_t count(std::size_t min_bytes) {
        std::uint32_t c = u32();
        // The cap comes first and keeps the product small. A count of 3 with min_bytes 8 needs 24
        // bytes left, so a caller can reserve room for the result.
        if (!ok_ || c > kMaxCount || c * min_bytes > n_) {
            ok_ = false;
            return 0;
        }
        return c;
    }

  private:
    bool take(void* out, std::size_t len) {
        if (!ok_ || len > n_) {
            ok_ = false;
            return false;
        }
        std::memcpy(out, p_, len);
        p_ += len;
        n_ -= len;
        return true;
    }
    const std::uint8_t* p_;
    std::size_t n_;
    bool ok_ = true;
};

struct Request {
    Op op = Op::Describe;
    std::uint32_t target = 0;
    std::int32_t arg = 0;
    std::uint32_t flags = 0;
    std::string text;
};

inline std::string encode(const Request& r) {
    Writer w;
    w.u32(static_cast<std::uint32_t>(r.op));
    w.u32(r.target);
    w.i32(r.arg);
    w.u32(r.flags);
    w.text(r.text);
    return w.bytes();
}

// May leave r partly filled on failure; use it only when the result is true.
inline bool decode(Reader& rd, Request* r) {
    r->op = static_cast<Op>(rd.u32());
    r->target = rd.u32();
    r->arg = rd.i32();
    r->flags = rd.u32();
    r->text = rd.text();
    return rd.ok();
}

void put(Writer& w, const WindowState& s);
bool get(Reader& r, WindowState* s);
void put(Writer& w, const Drawing& d);
bool get(Reader& r, Drawing* d);

}  // namespace mv::ui::automation::wire
