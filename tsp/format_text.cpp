// Wide formatted printing: the directives are parsed here; numbers are
// printed by the C library from a narrow copy of their directive, texts and
// characters are copied as wide characters.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/wide/wide.h"
#include "tsp/text_conversion.h"

namespace mv::tsp {
namespace {

// The output, cut at the capacity.
class Output {
  public:
    // The capacity must be at least 1, as finish writes the closing zero even when nothing was
    // put; FormatTextV turns a capacity of 0 away beforehand.
    Output(WCHAR* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    void put(WCHAR c) {
        // One place is kept for the closing zero: with a capacity of 4, three characters are
        // stored and the rest are dropped.
        if (used_ + 1 < capacity_) buffer_[used_++] = c;
    }
    void put_repeated(WCHAR c, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(c);
    }
    // Gives the count of characters stored, not the length that the uncut text would have had.
    std::size_t finish() {
        buffer_[used_] = 0;
        return used_;
    }

  private:
    WCHAR* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// One parsed directive. A width or precision of -1 means that none was given. The minus sign is
// kept twice: in flags for numbers, which the C library pads, and in left for texts, which
// put_text pads.
struct Directive {
    bool left = false;
    std::string flags;
    int width = -1;
    int precision = -1;
    int size = 0;  // 0 int, 1 `l` (32 bits), 2 `ll`, 3 `z`, -1 `h`, -2 `hh`
};

bool is_flag(WCHAR c) {
    return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0';
}

// A number printed by the C library.
void put_number(Output& out, const Directive& d, WCHAR conversion, std::va_list& args) {
    // The directive is built anew in narrow characters. Size 1 adds no letter, because `l` means
    // 32 bits here and the argument is fetched as an int: `%08lx` is printed with `%08x`.
    std::string spec = "%" + d.flags;
    if (d.width >= 0) spec += std::to_string(d.width);
    if (d.precision >= 0) spec += "." + std::to_string(d.precision);
    // Limits a printed number to 95 characters, whatever its width or precision.
    char text[96];
    const bool is_signed = conversion == u'd' || conversion == u'i';
    if (conversion == u'p') {
        spec += "p";
        std::snprintf(text, sizeof text, spec.c_str(), va_arg(args, void*));
    } else if (d.size == 2 || d.size == 3) {
        spec += d.size == 2 ? "ll" : "z";
        spec += static_cast<char>(conversion);
        if (d.size == 2 && is_signed)
            std::snprintf(text, sizeof text, spec.c_str(), va_arg(args, long long));
        else if (d.size == 2)
            std::snprintf(text, sizeof text, spec.c_str(), va_arg(args, unsigned long long));
        else
            std::snprintf(text, sizeof text, spec.c_str(), va_arg(args, std::size_t));
    } else {
        if (d.size == -1) spec += "h";
        if (d.size == -2) spec += "hh";
        spec += static_cast<char>(conversion);
        if (is_signed)
            std::snprintf(text, sizeof text, spec.c_str(), va_arg(args, int));
        else
            std::snprintf(text, sizeof text, spec.c_str(), va_arg(args, unsigned int));
    }
    for (const char* p = text; *p; ++p) out.put(static_cast<WCHAR>(static_cast<unsigned char>(*p)));
}

// The precision cuts the text before the width pads it: `%-6.3s` with "abcdef" gives "abc" and
// three spaces. Padding is done with spaces even when the `0` flag is given.
void put_text(Output& out, const Directive& d, const std::u16string& text) {
    std::size_t n = text.size();
    if (d.precision >= 0 && static_cast<std::size_t>(d.precision) < n)
        n = static_cast<std::size_t>(d.precision);
    const std::size_t pad = d.width > 0 && static_cast<std::size_t>(d.width) > n ? d.width - n : 0;
    if (!d.left) out.put_repeated(u' ', pad);
    for (std::size_t i = 0; i < n; ++i) out.put(text[i]);
    if (d.left) out.put_repeated(u' ', pad);
}

std::u16string wide_of(const char* narrow) {
    if (!narrow) return u"(null)";
    // The first call gives the size with the closing zero, 4 for "abc"; the second fills the
    // string, and the zero is then cut off. A text that cannot be converted becomes empty.
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The list is taken by reference, so an argument fetched for `*` is used up for the caller too and
// the conversion gets the one after it.
int read_count(const WCHAR*& f, std::va_list& args) {
    if (*f == u'*') {
        ++f;
        return va_arg(args, int);
    }
    // No digits give 0, so `%.s` prints no character of its text.
    int n = 0;
    while (*f >= u'0' && *f <= u'9') n = n * 10 + (*f++ - u'0');
    return n;
}

}  // namespace

// A null buffer or format, or a capacity of 0, returns 0 and writes nothing; otherwise the buffer
// ends up closed with a zero.
std::size_t FormatTextV(WCHAR* buffer, std::size_t capacity, const WCHAR* format,
                        std::va_list args) {
    if (!buffer || !format || capacity == 0) return 0;
    Output out(buffer, capacity);
    std::va_list ap;
    // The copy leaves the caller's list where it was. It is also a true va_list object that the
    // helpers can take by reference, while the parameter may be an array turned into a pointer on
    // some platforms.
    va_copy(ap, args);
    for (const WCHAR* f = format; *f;) {
        if (*f != u'%') {
            out.put(*f++);
            continue;
        }
        // Kept so that a cut or unknown directive can be copied out whole, from its percent sign
        // on.
        const WCHAR* start = f++;
        Directive d;
        for (; is_flag(*f); ++f) {
            if (*f == u'-') d.left = true;
            d.flags += static_cast<char>(*f);
        }
        if (*f == u'*' || (*f >= u'0' && *f <= u'9')) {
            d.width = read_count(f, ap);
            // A negative width can only come from `*` and means left-aligned: -8 becomes width 8
            // with the minus sign added for numbers and texts alike.
            if (d.width < 0) {
                d.left = true;
                d.flags += '-';
                d.width = -d.width;
            }
        }
        if (*f == u'.') {
            ++f;
            d.precision = read_count(f, ap);
        }
        if (*f == u'l') {
            ++f;
            d.size = 1;
            if (*f == u'l') {
                ++f;
                d.size = 2;
            }
        } else if (*f == u'z') {
            ++f;
            d.size = 3;
        } else if (*f == u'h') {
            ++f;
            d.size = -1;
            if (*f == u'h') {
                ++f;
                d.size = -2;
            }
        }
        const WCHAR conversion = *f;
        // Tested before f moves on, so the loop does not step past the closing zero: a format
        // ending in `%5` prints `%5`.
        if (conversion == 0) {
            for (const WCHAR* p = start; p < f; ++p) out.put(*p);  // a cut directive stays
            break;
        }
        ++f;
        switch (conversion) {
            case u'%':
                out.put(u'%');
                break;
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o':
            case u'p':
                put_number(out, d, conversion, ap);
                break;
            case u's': {
                const auto* text = va_arg(ap, const WCHAR*);
                put_text(out, d, text ? std::u16string(text) : std::u16string(u"(null)"));
                break;
            }
            case u'S':
                put_text(out, d, wide_of(va_arg(ap, const char*)));
                break;
            case u'c':
                // A character passed through variadic arguments is promoted to int, so it is
                // fetched as an int and narrowed again.
                put_text(out, d, std::u16string(1, static_cast<WCHAR>(va_arg(ap, int))));
                break;
            case u'C':
                // The step through unsigned char keeps a byte such as 0xE9 from being
                // sign-extended: it becomes 0x00E9. Unlike `%S`, no code page is applied.
                put_text(out, d,
                         std::u16string(
                             1, static_cast<WCHAR>(static_cast<unsigned char>(va_arg(ap, int)))));
                break;
            // No argument is fetched for the unknown letter, so the next directive still gets its
            // own.
            default:  // not a directive: shown as it stands
                for (const WCHAR* p = start; p < f; ++p) out.put(*p);
                break;
        }
    }
    va_end(ap);
    return out.finish();
}

std::size_t FormatText(WCHAR* buffer, std::size_t capacity, const WCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::size_t n = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return n;
}

}  // namespace mv::tsp
