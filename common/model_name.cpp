/*
 * Turns a model code into a constant display name by switching on its family bits; the variant bit
 * matters for two families only, and callers must not free the result.
 */
#include "common/model_name.h"

namespace mv {

const char* model_name(DWORD model_code) {
    const bool variant = model_variant_of(model_code);
    switch (model_family_of(model_code)) {
        case model_family::kPcCard:
            return "Mervanto Velorand";
        case model_family::kUsb:
            return variant ? "Mervanto Lite" : "Mervanto USB";
        case model_family::kZuar:
            return variant ? "Mervanto Mini-Zu@r" : "Mervanto Zu@r";
        case model_family::kJr:
            return "Mervanto Jr.";
        case model_family::kPro:
            return "Mervanto Pro";
        default:
            return "Mervanto Desktop";
    }
}

}  // namespace mv
