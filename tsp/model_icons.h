// The provider's five model icons, loaded from its own resources when the
// library loads and destroyed when it unloads; the line and phone
// capabilities hand them out.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

// Resource numbers of the icons.
inline constexpr WORD IDI_DESKTOP = 101;
inline constexpr WORD IDI_PCMCIA = 102;
inline constexpr WORD IDI_ZUAR = 103;
inline constexpr WORD IDI_DESKTOP_USB = 104;
inline constexpr WORD IDI_MINI_ZUAR = 105;

enum class ModelIcon { Desktop, Pcmcia, Zuar, DesktopUsb, MiniZuar };

void LoadModelIcons(HINSTANCE module);
void DestroyModelIcons();
// The icon's handle; 0 when it is not loaded.
HICON GetModelIcon(ModelIcon icon);

}  // namespace mv::tsp
