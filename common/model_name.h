// The model code of reply 192 (also kept as the "Device Model" setting) and
// the name it stands for. Bits 1..3 give the family, bit 0 the variant:
// family 2 the PC card, 4 USB (variant 1 Lite), 6 Zu@r (variant 1 Mini-Zu@r),
// 8 Jr., 10 Pro; every other family is the serial Desktop model.
#pragma once

#include "platform/core/win_types.h"

namespace mv {

namespace model_family {
inline constexpr DWORD kMask = 0x0E;
inline constexpr DWORD kVariantBit = 0x01;
inline constexpr DWORD kPcCard = 2;
inline constexpr DWORD kUsb = 4;
inline constexpr DWORD kZuar = 6;
inline constexpr DWORD kJr = 8;
inline constexpr DWORD kPro = 10;
}  // namespace model_family

constexpr DWORD model_family_of(DWORD model_code) {
    return model_code & model_family::kMask;
}
constexpr bool model_variant_of(DWORD model_code) {
    return (model_code & model_family::kVariantBit) != 0;
}

// "Mervanto Velorand", "Mervanto USB", "Mervanto Lite", "Mervanto Zu@r",
// "Mervanto Mini-Zu@r", "Mervanto Jr.", "Mervanto Pro" or "Mervanto Desktop".
const char* model_name(DWORD model_code);

}  // namespace mv
