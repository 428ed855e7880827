/*
 * Turns telephony messages into flat byte packets and back. A Writer starts with a header, appends
 * numbers and length-prefixed data, and fills in the total size when the packet is taken. A Reader
 * checks that size and reads in the same order; its first failure sticks, so callers may read
 * everything and ask ok() once. Numbers go out in the machine's own byte order.
 */
#include "platform/tapi/tapi_wire.h"

#include <cstring>

#include "platform/wide/wide.h"

namespace mv::tapi::wire {

Writer::Writer(Kind kind, std::uint32_t id) : data_(sizeof(Header), 0) {
    // The size stays 0 until packet() knows it.
    Header h{0, static_cast<std::uint16_t>(kind), 0, id, 0};
    std::memcpy(data_.data(), &h, sizeof h);
}

Writer& Writer::u32(std::uint32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    data_.insert(data_.end(), p, p + sizeof v);
    return *this;
}

Writer& Writer::u64(std::uint64_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    data_.insert(data_.end(), p, p + sizeof v);
    return *this;
}

Writer& Writer::bytes(const void* data, std::uint32_t size) {
    // Longer data is cut, and the length written is that of the cut data, so the reader stays in
    // step.
    if (size > kMaxData) size = kMaxData;
    u32(size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (size) data_.insert(data_.end(), p, p + size);
    return *this;
}

Writer& Writer::append(const Writer& other) {
    // Skips the other writer's header; one packet carries one header.
    data_.insert(data_.end(), other.data_.begin() + sizeof(Header), other.data_.end());
    return *this;
}

const std::vector<std::uint8_t>& Writer::packet() {
    const auto size = static_cast<std::uint32_t>(data_.size());
    // The size is the header's first field, hence the start of the buffer. It is computed anew on
    // every call.
    std::memcpy(data_.data(), &size, sizeof size);
    return data_;
}

Reader::Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    if (size < sizeof(Header)) {
        ok_ = false;
        at_ = size_;
        return;
    }
    std::memcpy(&header_, data, sizeof header_);
    // Refuses a cut packet as well as one with bytes to spare.
    if (header_.size != size) ok_ = false;
}

template <typename T>
T Reader::number() {
    T v = 0;
    // Since at_ never passes size_, the subtraction cannot wrap around, as at_ + sizeof v might.
    if (!ok_ || size_ - at_ < sizeof v) {
        ok_ = false;
        return 0;
    }
    std::memcpy(&v, data_ + at_, sizeof v);
    at_ += sizeof v;
    return v;
}

std::uint32_t Reader::u32() {
    return number<std::uint32_t>();
}

std::uint64_t Reader::u64() {
    return number<std::uint64_t>();
}

std::string_view Reader::bytes() {
    const std::uint32_t n = u32();
    if (!ok_ || size_ - at_ < n) {
        ok_ = false;
        return {};
    }
    // The view points into the packet and is valid only as long as that buffer.
    std::string_view v(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return v;
}

std::u16string Reader::wide() {
    const std::string_view b = bytes();
    // An odd last byte is dropped: 7 bytes give 3 characters. Copying avoids reading char16_t from
    // an unaligned address.
    std::u16string s(b.size() / sizeof(char16_t), u'\0');
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * sizeof(char16_t));
    // A terminator inside ends the text, as it would for the receiver.
    const auto zero = s.find(u'\0');
    if (zero != std::u16string::npos) s.resize(zero);
    return s;
}

std::vector<std::uint8_t> encode_message(const Message& m) {
    Writer w(Kind::Message, 0);
    w.u32(m.app).u32(m.phone);
    w.u32(m.message.hDevice).u32(m.message.dwMessageID);
    // Pointer-sized values travel as 64 bits, so their width on either side does not change the
    // layout.
    w.u64(m.message.dwCallbackInstance);
    w.u64(m.message.dwParam1).u64(m.message.dwParam2).u64(m.message.dwParam3);
    w.text(m.payload);
    return w.packet();
}

// Must read in the order encode_message writes. On false, *m may be partly filled.
bool decode_message(Reader& in, Message* m) {
    m->app = in.u32();
    m->phone = in.u32();
    m->message.hDevice = in.u32();
    m->message.dwMessageID = in.u32();
    m->message.dwCallbackInstance = static_cast<DWORD_PTR>(in.u64());
    m->message.dwParam1 = static_cast<DWORD_PTR>(in.u64());
    m->message.dwParam2 = static_cast<DWORD_PTR>(in.u64());
    m->message.dwParam3 = static_cast<DWORD_PTR>(in.u64());
    m->payload = in.text();
    return in.ok();
}

std::u16string widen(std::string_view s) {
    if (s.empty()) return {};
    const int bytes = static_cast<int>(s.size());
    // The first call measures, the second converts; a failed measurement gives an empty text.
    const int chars = MultiByteToWideChar(CP_UTF8, 0, s.data(), bytes, nullptr, 0);
    std::u16string out(chars > 0 ? static_cast<std::size_t>(chars) : 0, u'\0');
    if (chars > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), bytes, out.data(), chars);
    return out;
}

std::string narrow(std::u16string_view s) {
    if (s.empty()) return {};
    const int chars = static_cast<int>(s.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, s.data(), chars, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? static_cast<std::size_t>(bytes) : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), chars, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace mv::tapi::wire
