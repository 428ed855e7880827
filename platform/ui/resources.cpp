/*
 * Hands out handles for icons, cursors and bitmaps that stand for a resource number, with no image
 * data behind them. The loaders all go through load, which stores the instance, number and type in
 * one mutex-guarded map. The lookup functions turn a handle back into its number, and releasing a
 * handle removes its entry, after which lookups fail.
 */
#include "platform/ui/resources.h"

#include <mutex>
#include <unordered_map>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/window/window.h"
#include "platform/window/window_state.h"

namespace mv::ui {
namespace {

struct Image {
    HINSTANCE instance;
    int resource;
    UINT type;
};

struct Images {
    std::mutex mutex;
    std::unordered_map<HANDLE, Image> by_handle;
    HANDLE next = 0x00A00000;
};

// Not freed at exit, so handles can still be looked up or released during static destruction.
Images& images() {
    static Images* i = new Images;
    return *i;
}

HANDLE load(HINSTANCE instance, LPCSTR name, UINT type) {
    // Null needs its own test because IS_INTRESOURCE accepts it as number 0. String names are
    // refused, since an entry holds only a number.
    if (!name || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    Images& im = images();
    std::lock_guard lock(im.mutex);
    // Each load gets a new handle, even for the same resource, so each is released separately.
    // Handles start above 0, which leaves 0 free to mean failure.
    HANDLE h = im.next;
    im.next += 4;
    im.by_handle[h] =
        Image{instance, static_cast<int>(reinterpret_cast<std::uintptr_t>(name)), type};
    return h;
}

}  // namespace

int icon_resource(HICON icon) {
    Images& im = images();
    std::lock_guard lock(im.mutex);
    auto it = im.by_handle.find(icon);
    return it == im.by_handle.end() ? -1 : it->second.resource;
}

int bitmap_resource(HANDLE bitmap) {
    Images& im = images();
    std::lock_guard lock(im.mutex);
    auto it = im.by_handle.find(bitmap);
    // The type test keeps an icon or cursor handle from passing as a bitmap; both failures give
    // -1.
    return it == im.by_handle.end() || it->second.type != IMAGE_BITMAP ? -1 : it->second.resource;
}

bool release_bitmap(HANDLE bitmap) {
    Images& im = images();
    std::lock_guard lock(im.mutex);
    auto it = im.by_handle.find(bitmap);
    if (it == im.by_handle.end() || it->second.type != IMAGE_BITMAP) return false;
    im.by_handle.erase(it);
    return true;
}

// Gives one lookup key for both name forms: number 101 becomes "#101", and a string is lowercased
// so that case does not matter. Null gives an empty key.
std::string resource_key(LPCSTR name) {
    if (!name) return {};
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
    return platform::win::lower(name);
}

}  // namespace mv::ui

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    return mv::ui::load(instance, name, IMAGE_ICON);
}

HANDLE LoadCursor(HINSTANCE instance, LPCSTR name) {
    return mv::ui::load(instance, name, IMAGE_CURSOR);
}

HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT) {
    if (type != IMAGE_ICON && type != IMAGE_CURSOR && type != IMAGE_BITMAP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return mv::ui::load(instance, name, type);
}

BOOL DestroyIcon(HICON icon) {
    auto& im = mv::ui::images();
    std::lock_guard lock(im.mutex);
    if (im.by_handle.erase(icon) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
