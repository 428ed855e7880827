// The items of a list box or a combo box's list: texts with an item data
// word, in order. Texts are cut to kListTextChars - 1 characters, so that a
// receiver's buffer for LB_GETTEXT / CB_GETLBTEXT always holds an item.
// Inserting or removing at either end takes the same short time however
// many items there are (a log list that grows at the top and drops its
// oldest at the bottom).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace mv::ui {

class ItemList {
  public:
    int count() const { return static_cast<int>(items_.size()); }
    bool valid(WPARAM index) const { return index < items_.size(); }
    // Inserts at `index` (-1: the end). Returns the index, or -1 when the
    // index is past the end.
    int insert(int index, const char* text);
    // Inserts in case-insensitive order (sorted lists).
    int insert_sorted(const char* text);
    // Removes an item; returns the count left, or -1.
    int erase(WPARAM index);
    void clear() { items_.clear(); }
    const std::string& text(WPARAM index) const { return items_[index].text; }
    LPARAM data(WPARAM index) const { return items_[index].data; }
    void set_data(WPARAM index, LPARAM data) { items_[index].data = data; }
    // The first item after `start` (-1: from the top), wrapping round, whose
    // text begins with (or, exact, equals) `text` without regard to case.
    int find(int start, const char* text, bool exact) const;
    // Copies an item's text into a caller's buffer (sized by the ...LEN
    // message); returns its length.
    LRESULT copy_text(WPARAM index, LPARAM buffer) const;
    std::vector<std::string> texts() const;

  private:
    struct Item {
        std::string text;
        LPARAM data = 0;
    };
    std::deque<Item> items_;
};

}  // namespace mv::ui
