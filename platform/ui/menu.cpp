/*
 * Keeps menus as plain records in one table for the process, and lets a popup wait for an answer
 * that other code gives. Items name their submenus by handle, so searching, describing and
 * destroying go from record to record through the table, under one lock. LoadMenu turns a
 * registered template into such records. TrackPopupMenu notes the popup under its thread, tells
 * the owner and pumps messages until end_popup marks the note done with a command id, or 0 for
 * none. The lock is not held while messages are sent or pumped, so handlers and other threads can
 * change menus meanwhile.
 */
#include "platform/ui/menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"

namespace mv::ui {
namespace {

// A popup item fills `submenu` and leaves `id` at 0; other items do the reverse. The submenu is a
// handle, not a pointer, so once that menu is destroyed, looking it up simply fails.
struct Item {
    UINT flags = 0;  // MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP
    UINT id = 0;
    std::string text;
    HMENU submenu = 0;
};

struct Menu {
    bool popup = false;
    std::vector<Item> items;
    // Index into `items`, -1 for none. Inserting and removing items must shift it, so that it
    // stays on the same item.
    int default_pos = -1;
};

// Shared by the thread that waits in TrackPopupMenu and whoever ends the popup, so `done` and
// `chosen` are read and written under the lock.
struct Tracking {
    HMENU menu = 0;
    HWND owner = 0;
    bool done = false;
    UINT chosen = 0;
};

// Menus of the process. One lock guards them all: menus are small and
// changed by the thread that shows them.
struct Menus {
    std::recursive_mutex mutex;
    std::unordered_map<HMENU, Menu> by_handle;
    HMENU next = 0x00B00000;
    std::map<std::pair<HINSTANCE, std::string>, MenuTemplate> templates;
    std::unordered_map<DWORD, std::shared_ptr<Tracking>> tracking;  // by thread
};

Menus& menus() {
    // Made on first use and not freed, so menu calls still work while static objects are destroyed
    // at exit.
    static Menus* m = new Menus;
    return *m;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The caller must hold the lock. The pointer stays good while other menus are added, as the map
// does not move its elements, but not once this menu is erased.
Menu* find(HMENU h) {
    auto& all = menus().by_handle;
    auto it = all.find(h);
    return it == all.end() ? nullptr : &it->second;
}

HMENU make(bool popup) {
    Menus& m = menus();
    Lock lock(m.mutex);
    HMENU h = m.next;
    // Handles count up and are not reused when a menu goes, so an old handle does not come to mean
    // a new menu unless the counter wraps.
    m.next += 4;
    m.by_handle[h].popup = popup;
    return h;
}

// The item named by `item` and `flags`: by position in `menu`, or by command
// id anywhere below it. Fills the menu that holds it and its index there.
bool locate(HMENU menu, UINT item, UINT flags, Menu** holder, std::size_t* index, int depth = 0) {
    Menu* m = find(menu);
    // The depth limit ends the search when menus contain each other in a ring.
    if (!m || depth > 16) return false;
    // A position is looked up in `menu` itself, with no descent into submenus.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *holder = m;
        *index = item;
        return true;
    }
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        Item& it = m->items[i];
        // Popups and separators are not found by id. The search goes into each submenu as it meets
        // it, so an id inside the submenu at index 0 wins over the same id at index 1.
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            *holder = m;
            *index = i;
            return true;
        }
        if ((it.flags & MF_POPUP) && locate(it.submenu, item, flags, holder, index, depth + 1))
            return true;
    }
    return false;
}

Item make_item(UINT flags, UINT_PTR item, LPCSTR text) {
    Item it;
    // Other bits, such as MF_BYPOSITION, are dropped. The default mark is not a flag of the item
    // but the menu's default_pos.
    it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
    if (flags & MF_POPUP)
        it.submenu = static_cast<HMENU>(item);
    else
        it.id = static_cast<UINT>(item);
    if (text && !(flags & MF_SEPARATOR)) it.text = text;
    return it;
}

void destroy(HMENU h, int depth = 0) {
    Menu* m = find(h);
    if (!m || depth > 16) return;
    // The handles are collected first, because erasing the menu frees its items. As it is erased
    // before the descent, a submenu that leads back to it no longer finds it.
    std::vector<HMENU> subs;
    for (Item& it : m->items)
        if (it.flags & MF_POPUP) subs.push_back(it.submenu);
    menus().by_handle.erase(h);
    for (HMENU s : subs) destroy(s, depth + 1);
}

void build(HMENU into, const std::vector<MenuItemTemplate>& items, int depth) {
    for (const MenuItemTemplate& t : items) {
        if (!t.text) {
            AppendMenu(into, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        if (!t.popup.empty() && depth < 16) {
            // The submenu is made and filled before it is attached, since InsertMenu refuses a
            // popup item whose menu does not exist. At depth 16 a popup entry becomes an ordinary
            // item with its id.
            HMENU sub = CreatePopupMenu();
            build(sub, t.popup, depth + 1);
            AppendMenu(into, MF_POPUP | (t.flags & ~MF_DEFAULT), sub, t.text);
        } else {
            AppendMenu(into, MF_STRING | (t.flags & ~MF_DEFAULT), t.id, t.text);
        }
        if (t.flags & MF_DEFAULT) {
            Lock lock(menus().mutex);
            // The item just appended is the last one: with four items now, the default is 3. If
            // several entries are marked, the last one wins.
            if (Menu* m = find(into)) m->default_pos = static_cast<int>(m->items.size()) - 1;
        }
    }
}

std::vector<MenuItemState> describe(HMENU h, int depth) {
    std::vector<MenuItemState> out;
    Menu* m = find(h);
    if (!m || depth > 16) return out;
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        MenuItemState s;
        s.id = it.id;
        s.text = it.text;
        s.separator = (it.flags & MF_SEPARATOR) != 0;
        // Grayed and disabled are reported as one state, matching find_enabled, which skips both.
        s.grayed = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        s.checked = (it.flags & MF_CHECKED) != 0;
        s.is_default = m->default_pos == static_cast<int>(i);
        if (it.flags & MF_POPUP) s.items = describe(it.submenu, depth + 1);
        out.push_back(std::move(s));
    }
    return out;
}

bool find_enabled(HMENU h, UINT id, std::vector<HMENU>* chain, int depth) {
    Menu* m = find(h);
    if (!m || depth > 16) return false;
    for (const Item& it : m->items) {
        // A grayed popup hides everything below it, even commands that are enabled themselves.
        if (it.flags & (MF_GRAYED | MF_DISABLED)) continue;
        if (it.flags & MF_POPUP) {
            if (find_enabled(it.submenu, id, chain, depth + 1)) {
                // Filled on the way back up, each submenu put in front, so the chain runs from the
                // outside in: a command in B, which lies in A, gives A, B. A command of the menu
                // itself leaves it empty.
                chain->insert(chain->begin(), it.submenu);
                return true;
            }
        } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<MenuItemState> describe_menu(HMENU menu) {
    Lock lock(menus().mutex);
    return describe(menu, 0);
}

bool find_command(HMENU menu, UINT id, std::vector<HMENU>* chain) {
    Lock lock(menus().mutex);
    chain->clear();
    return find_enabled(menu, id, chain, 0);
}

bool open_popup_of_thread(DWORD tid, OpenPopup* out) {
    Menus& m = menus();
    Lock lock(m.mutex);
    auto it = m.tracking.find(tid);
    // A popup already answered no longer counts as open, though its thread may not have returned
    // yet. `out` is then left as it was.
    if (it == m.tracking.end() || it->second->done) return false;
    out->menu = it->second->menu;
    out->owner = it->second->owner;
    return true;
}

bool end_popup(DWORD tid, UINT id) {
    Menus& m = menus();
    HWND owner;
    {
        Lock lock(m.mutex);
        auto it = m.tracking.find(tid);
        if (it == m.tracking.end() || it->second->done) return false;
        // 0 closes the popup without a choice. Any other id must be an enabled command that can be
        // reached in the menu; if not, the popup stays open and the answer is false.
        if (id != 0) {
            std::vector<HMENU> chain;
            if (!find_enabled(it->second->menu, id, &chain, 0)) return false;
        }
        // Set under the same lock as the test above, so of two callers only the first one's choice
        // counts.
        it->second->done = true;
        it->second->chosen = id;
        owner = it->second->owner;
    }
    // Done after the lock is released, because the woken thread takes that lock to look at `done`.
    platform::win::wake_window_thread(owner);
    return true;
}

}  // namespace mv::ui

using namespace mv::ui;

void RegisterMenuTemplate(HINSTANCE instance, LPCSTR name, const MenuTemplate& tmpl) {
    Lock lock(menus().mutex);
    // Registering the same name again for an instance replaces the template; menus already loaded
    // keep their items.
    menus().templates[{instance, resource_key(name)}] = tmpl;
}

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
    MenuTemplate tmpl;
    {
        Lock lock(menus().mutex);
        auto& all = menus().templates;
        auto it = all.find({instance, resource_key(name)});
        // A name the instance does not have is looked for under instance 0.
        if (it == all.end()) it = all.find({0, resource_key(name)});
        if (it == all.end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        // Copied, so that the menu can be built without holding the lock.
        tmpl = it->second;
    }
    HMENU bar = CreateMenu();
    build(bar, tmpl, 0);
    return bar;
}

HMENU CreateMenu() {
    return make(false);
}
HMENU CreatePopupMenu() {
    return make(true);
}

BOOL DestroyMenu(HMENU menu) {
    Lock lock(menus().mutex);
    if (!find(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    destroy(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    Lock lock(menus().mutex);
    return find(menu) ? TRUE : FALSE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
    // The highest position is cut down to the item count by InsertMenu, which makes this an
    // append.
    return InsertMenu(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, item, text);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
    Lock lock(menus().mutex);
    Menu* m = find(menu);
    // A popup item must name an existing menu other than the one it goes into; otherwise nothing
    // is inserted.
    if (!m || ((flags & MF_POPUP) && (!find(static_cast<HMENU>(item)) || item == menu))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    Item it = make_item(flags, item, text);
    if (flags & MF_BYPOSITION) {
        std::size_t at = std::min<std::size_t>(position, m->items.size());
        m->items.insert(m->items.begin() + static_cast<long>(at), std::move(it));
        // Keeps the default on its item: with default 2, an insert at 1 or 2 makes it 3, and one
        // at 3 leaves it. No default, -1, stays below any position.
        if (m->default_pos >= static_cast<int>(at)) ++m->default_pos;
        return TRUE;
    }
    Menu* holder = nullptr;
    std::size_t index = 0;
    // By command the new item goes in front of the one with that id, which may lie in a submenu,
    // so it is the holder's items and default that change. An unknown id fails instead of
    // appending.
    if (!locate(menu, position, MF_BYCOMMAND, &holder, &index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    holder->items.insert(holder->items.begin() + static_cast<long>(index), std::move(it));
    if (holder->default_pos >= static_cast<int>(index)) ++holder->default_pos;
    return TRUE;
}

namespace {

BOOL remove_item(HMENU menu, UINT position, UINT flags, bool destroy_sub) {
    Lock lock(menus().mutex);
    Menu* holder = nullptr;
    std::size_t index = 0;
    if (!locate(menu, position, flags, &holder, &index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A copy, because the submenu handle is needed after the item is erased.
    Item it = holder->items[index];
    holder->items.erase(holder->items.begin() + static_cast<long>(index));
    // Removing the default item leaves the menu without one; a default further down moves up with
    // its item.
    if (holder->default_pos == static_cast<int>(index))
        holder->default_pos = -1;
    else if (holder->default_pos > static_cast<int>(index))
        --holder->default_pos;
    // DeleteMenu takes the submenu and all below it along. RemoveMenu leaves it alive under its
    // handle, so the caller can attach it again or must destroy it.
    if (destroy_sub && (it.flags & MF_POPUP)) destroy(it.submenu);
    return TRUE;
}

}  // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return remove_item(menu, position, flags, true);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return remove_item(menu, position, flags, false);
}

HMENU GetSubMenu(HMENU menu, int position) {
    Lock lock(menus().mutex);
    Menu* m = find(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return 0;
    const Item& it = m->items[static_cast<std::size_t>(position)];
    return (it.flags & MF_POPUP) ? it.submenu : 0;
}

int GetMenuItemCount(HMENU menu) {
    Lock lock(menus().mutex);
    Menu* m = find(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
    Lock lock(menus().mutex);
    Menu* m = find(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size())
        return 0xFFFFFFFFu;
    const Item& it = m->items[static_cast<std::size_t>(position)];
    // A popup item has no command id, so it gives the same answer as a position that does not
    // exist.
    return (it.flags & MF_POPUP) ? 0xFFFFFFFFu : it.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Lock lock(menus().mutex);
    Menu* holder = nullptr;
    std::size_t index = 0;
    if (!locate(menu, item, flags, &holder, &index)) return 0xFFFFFFFFu;
    const Item& it = holder->items[index];
    UINT state = it.flags;
    if (holder->default_pos == static_cast<int>(index)) state |= MF_DEFAULT;
    if (it.flags & MF_POPUP) {
        Menu* sub = find(it.submenu);
        // For a popup the flags are kept in the low byte and the item count goes above it:
        // MF_POPUP (0x10) with five items gives 0x510.
        state = (state & 0xFF) | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
    }
    return state;
}

int GetMenuString(HMENU menu, UINT item, LPSTR text, int max_chars, UINT flags) {
    Lock lock(menus().mutex);
    Menu* holder = nullptr;
    std::size_t index = 0;
    if (!locate(menu, item, flags, &holder, &index)) return 0;
    const std::string& t = holder->items[index].text;
    // Without a buffer the answer is the full length, for sizing one. With a buffer it is the
    // number copied: "Open" into 3 characters gives "Op" and 2.
    if (!text || max_chars <= 0) return static_cast<int>(t.size());
    std::size_t n = std::min(t.size(), static_cast<std::size_t>(max_chars - 1));
    std::memcpy(text, t.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    Lock lock(menus().mutex);
    Menu* holder = nullptr;
    std::size_t index = 0;
    if (!locate(menu, item, flags, &holder, &index)) return -1;
    Item& it = holder->items[index];
    BOOL old = static_cast<BOOL>(it.flags & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced together, so flags with neither of them enable the item. The old bits
    // are returned, where 0 means it was enabled and -1 that there is no such item.
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    Lock lock(menus().mutex);
    Menu* holder = nullptr;
    std::size_t index = 0;
    if (!locate(menu, item, flags, &holder, &index)) return 0xFFFFFFFFu;
    Item& it = holder->items[index];
    DWORD old = it.flags & MF_CHECKED;
    it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position) {
    Lock lock(menus().mutex);
    Menu* m = find(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // This value takes the default mark away.
    if (item == 0xFFFFFFFFu) {
        m->default_pos = -1;
        return TRUE;
    }
    if (by_position) {
        if (item >= m->items.size()) return FALSE;
        m->default_pos = static_cast<int>(item);
        return TRUE;
    }
    // By id only the menu's own items are searched, not its submenus as `locate` does. Popups can
    // be made the default by position.
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        if (!(m->items[i].flags & (MF_POPUP | MF_SEPARATOR)) && m->items[i].id == item) {
            m->default_pos = static_cast<int>(i);
            return TRUE;
        }
    }
    return FALSE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags) {
    Lock lock(menus().mutex);
    Menu* m = find(menu);
    if (!m || m->default_pos < 0) return 0xFFFFFFFFu;
    const Item& it = m->items[static_cast<std::size_t>(m->default_pos)];
    // A default that cannot be chosen counts as none unless the caller passes GMDI_USEDISABLED.
    if ((it.flags & (MF_GRAYED | MF_DISABLED)) && !(flags & GMDI_USEDISABLED)) return 0xFFFFFFFFu;
    return by_position ? static_cast<UINT>(m->default_pos) : it.id;
}

HMENU GetMenu(HWND hwnd) {
    return mv::platform::win::window_menu(hwnd);
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    // Menu 0 passes the check, so a window can be left without a menu.
    if (menu && !IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!mv::platform::win::set_window_menu(hwnd, menu)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
    // Nothing is drawn here; the answer tells whether the window exists.
    return IsWindow(hwnd);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int, int, int, HWND owner, const RECT*) {
    ensure_system_classes();
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!mv::platform::win::is_own_window(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD tid = GetCurrentThreadId();
    auto tracking = std::make_shared<Tracking>();
    tracking->menu = menu;
    tracking->owner = owner;
    {
        Menus& m = menus();
        Lock lock(m.mutex);
        // One popup per thread: a handler that opens another while this one waits gets an error
        // and the first goes on.
        if (m.tracking.count(tid)) {
            SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
            return FALSE;
        }
        m.tracking[tid] = tracking;
    }
    // The popup is on record by now, so handlers can already find it or end it. They run without
    // the lock and may fill in the menu before it is used.
    if (!(flags & TPM_NONOTIFY)) {
        SendMessage(owner, WM_INITMENU, menu, 0);
        SendMessage(owner, WM_INITMENUPOPUP, menu, 0);
    }
    mv::platform::win::pump_until([&] {
        // Held just for the test, so that end_popup can get in between two rounds of the pump.
        Lock lock(menus().mutex);
        return tracking->done;
    });
    UINT chosen;
    {
        Menus& m = menus();
        Lock lock(m.mutex);
        m.tracking.erase(tid);
        // If the pump stops without an answer, nothing counts as chosen.
        chosen = tracking->done ? tracking->chosen : 0;
    }
    // With TPM_RETURNCMD the id itself is the result, 0 for no choice. Otherwise the command is
    // posted, so the owner gets it after this call has returned, and TRUE does not tell whether
    // anything was chosen.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && !(flags & TPM_NONOTIFY)) PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void*) {
    return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}
