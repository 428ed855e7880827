/*
 * Keeps the ordered items of a list control and does the inserting, searching and copying behind
 * its messages. Both insert functions shorten texts on the way in, and copy_text relies on that
 * limit when it writes to a buffer of unknown size. Failures are reported as -1, so callers can
 * pass the result on.
 */
#include "platform/ui/item_list.h"

#include <cstring>

#include "platform/ui/ui_internal.h"
#include "platform/window/message_marshal.h"

namespace mv::ui {
namespace {

// A null text becomes an empty item. strnlen stops at the limit, so longer input is not read to
// its end.
std::string cut(const char* text) {
    if (!text) return {};
    return std::string(text, strnlen(text, platform::win::kListTextChars - 1));
}

}  // namespace

int ItemList::insert(int index, const char* text) {
    if (index == -1) index = count();
    if (index < 0 || index > count()) return -1;
    items_.insert(items_.begin() + static_cast<long>(index), Item{cut(text), 0});
    return index;
}

int ItemList::insert_sorted(const char* text) {
    std::string t = cut(text);
    int i = 0;
    // Passing over equal texts as well puts a duplicate after those already there.
    while (i < count() && strcasecmp(items_[static_cast<size_t>(i)].text.c_str(), t.c_str()) <= 0)
        ++i;
    items_.insert(items_.begin() + i, Item{std::move(t), 0});
    return i;
}

int ItemList::erase(WPARAM index) {
    if (!valid(index)) return -1;
    items_.erase(items_.begin() + static_cast<long>(index));
    return count();
}

int ItemList::find(int start, const char* text, bool exact) const {
    if (!text || items_.empty()) return -1;
    int n = count();
    // Starting one past `start` and taking n steps tests the start item last: with 3 items and
    // start 1, the order is 2, 0, 1.
    int from = (start < 0 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        int i = (from + k) % n;
        const std::string& t = items_[static_cast<size_t>(i)].text;
        if (exact ? equals_nocase(t, text) : starts_with_nocase(t, text)) return i;
    }
    return -1;
}

LRESULT ItemList::copy_text(WPARAM index, LPARAM buffer) const {
    if (!valid(index)) return -1;
    const std::string& t = items_[index].text;
    // Copies the terminating zero too, though the returned length leaves it out. A null buffer
    // gives just the length.
    if (char* buf = reinterpret_cast<char*>(buffer)) std::memcpy(buf, t.c_str(), t.size() + 1);
    return static_cast<LRESULT>(t.size());
}

std::vector<std::string> ItemList::texts() const {
    std::vector<std::string> out;
    for (const Item& i : items_) out.push_back(i.text);
    return out;
}

}  // namespace mv::ui
