// Image lists (common_controls.h): images of one size, each remembered by
// the bitmap resource it came from.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/resources.h"

namespace mv::ui {
namespace {

struct ImageList {
    int cx = 0, cy = 0;
    // The position in this vector is the image index callers use. No pixels are kept, and -1 marks
    // an image whose bitmap did not come from a resource.
    std::vector<int> resources;  // per image: its bitmap resource, or -1
};

// The mutex guards both the map and the handle counter; each function holds it for as long as it
// uses an entry.
struct ImageLists {
    std::mutex mutex;
    std::unordered_map<HIMAGELIST, ImageList> lists;
    HIMAGELIST next = 0x00E00000;
};

ImageLists& image_lists() {
    // Allocated once and never freed, so image lists stay usable while other static objects are
    // being destroyed at exit.
    static ImageLists* l = new ImageLists;
    return *l;
}

// A bitmap without a resource is still accepted and stored as -1; only a handle that is no bitmap
// at all fails. Returns the new image's index, so the first one gives 0.
int add(HIMAGELIST list, HBITMAP bitmap) {
    int resource = bitmap_resource(static_cast<HANDLE>(bitmap));
    if (resource < 0 && !is_bitmap(bitmap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    ImageLists& l = image_lists();
    std::lock_guard lock(l.mutex);
    auto it = l.lists.find(list);
    if (it == l.lists.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    it->second.resources.push_back(resource);
    return static_cast<int>(it->second.resources.size()) - 1;
}

}  // namespace

// Returns -1 for an unknown list, an index out of range and an image without a resource alike, and
// leaves the last error unchanged.
int image_list_resource(HIMAGELIST list, int index) {
    ImageLists& l = image_lists();
    std::lock_guard lock(l.mutex);
    auto it = l.lists.find(list);
    if (it == l.lists.end() || index < 0 || index >= static_cast<int>(it->second.resources.size()))
        return -1;
    return it->second.resources[static_cast<std::size_t>(index)];
}

}  // namespace mv::ui

using namespace mv::ui;

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ImageLists& l = image_lists();
    std::lock_guard lock(l.mutex);
    HIMAGELIST h = l.next;
    // Handles go up by 4, from 0x00E00000 to 0x00E00004 and so on. Destroying a list does not give
    // its handle back for reuse.
    l.next += 4;
    l.lists[h] = ImageList{cx, cy, {}};
    return h;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    ImageLists& l = image_lists();
    std::lock_guard lock(l.mutex);
    if (l.lists.erase(list) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The mask is ignored, as is the mask colour in ImageList_AddMasked: both calls only remember
// where the image came from.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    return add(list, image);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF) {
    return add(list, image);
}

int ImageList_GetImageCount(HIMAGELIST list) {
    ImageLists& l = image_lists();
    std::lock_guard lock(l.mutex);
    auto it = l.lists.find(list);
    return it == l.lists.end() ? 0 : static_cast<int>(it->second.resources.size());
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    ImageLists& l = image_lists();
    std::lock_guard lock(l.mutex);
    auto it = l.lists.find(list);
    if (it == l.lists.end() || !cx || !cy) return FALSE;
    *cx = it->second.cx;
    *cy = it->second.cy;
    return TRUE;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
    return static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}
