/*
 * Keeps one icon handle per model in a table of atomics, which loading fills, destroying empties
 * and lookups read without a lock.
 */
#include "tsp/model_icons.h"

#include <atomic>

#include "platform/ui/resources.h"

namespace mv::tsp {
namespace {

// GetModelIcon uses the ModelIcon value as index, so both orders must agree: Zuar is 2 and picks
// IDI_ZUAR, 103.
constexpr WORD kResources[] = {IDI_DESKTOP, IDI_PCMCIA, IDI_ZUAR, IDI_DESKTOP_USB, IDI_MINI_ZUAR};
constexpr int kIcons = sizeof kResources / sizeof kResources[0];

std::atomic<HICON> g_icons[kIcons] = {};

}  // namespace

void LoadModelIcons(HINSTANCE module) {
    for (int i = 0; i < kIcons; ++i)
        g_icons[i].store(LoadIcon(module, MAKEINTRESOURCE(kResources[i])));
}

void DestroyModelIcons() {
    for (auto& icon : g_icons) {
        // The exchange empties the slot first, so a repeated call finds 0 and destroys nothing
        // twice.
        const HICON h = icon.exchange(0);
        if (h) DestroyIcon(h);
    }
}

HICON GetModelIcon(ModelIcon icon) {
    const int i = static_cast<int>(icon);
    return i >= 0 && i < kIcons ? g_icons[i].load() : 0;
}

}  // namespace mv::tsp
