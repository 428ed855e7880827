#include "platform/tapi/tapi_wire.h"

#include <cstring>

namespace mv::tapi::wire {

Writer::Writer(Kind kind, std::uint32_t id) : data_(sizeof(Header), 0) {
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
    if (size > kMaxData) size = kMaxData;
    u32(size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (size) data_.insert(data_.end(), p, p + size);
    return *this;
}

Writer& Writer::append(const Writer& other) {
    data_.insert(data_.end(), other.data_.begin() + sizeof(Header), other.data_.end());
    return *this;
}

const std::vector<std::uint8_t>& Writer::packet() {
    const auto size = static_cast<std::uint32_t>(data_.size());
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
    if (header_.size != size) ok_ = false;
}

template <typename T>
T Reader::number() {
    T v = 0;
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
    std::string_view v(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return v;
}

std::u16string Reader::wide() {
    const std::string_view b = bytes();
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
    w.u64(m.message.dwCallbackInstance);
    w.u64(m.message.dwParam1).u64(m.message.dwParam2).u64(m.message.dwParam3);
    w.text(m.payload);
    return w.packet();
}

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
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                 (s[i + 3] & 0x3F);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

std::string narrow(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace mv::tapi::wire
