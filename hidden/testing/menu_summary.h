// A menu as tests compare it: its items in order as "id" with ":" and the
// flags g (grayed), c (checked), d (default), separators as "-", and the
// text in brackets of the items `with_text` names.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/ui/menu.h"

namespace mv::hidden::testing {

inline std::string menu_summary(const std::vector<mv::ui::MenuItemState>& items,
                                const std::set<UINT>& with_text = {}) {
    std::string out;
    for (const mv::ui::MenuItemState& item : items) {
        if (!out.empty()) out += ' ';
        if (item.separator) {
            out += '-';
            continue;
        }
        out += std::to_string(item.id);
        if (item.grayed || item.checked || item.is_default) out += ':';
        if (item.grayed) out += 'g';
        if (item.checked) out += 'c';
        if (item.is_default) out += 'd';
        if (with_text.count(item.id)) out += "[" + item.text + "]";
    }
    return out;
}

}  // namespace mv::hidden::testing
