/*
 * Keeps the provider's single phone object and the counter its handles come from. InitPhoneData
 * clears and fills the object, AssignPhoneHandle gives it the next id, and IsPhoneHandle accepts a
 * handle while it equals that id.
 */
#include "tsp/phone_data.h"

#include <cstring>
#include <type_traits>

#include "tsp/config_values.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// InitPhoneData clears the object with memset, which needs a trivially copyable type.
static_assert(std::is_trivially_copyable_v<PhoneData>);

PhoneData g_phone;
DWORD g_generation = 0;

// The phone's ids: a generation that moves on with every open; never 0.
DWORD next_id() {
    // 0 is skipped when the counter wraps from 0xFFFFFFFF, because IsPhoneHandle takes 0 for a
    // closed phone.
    if (++g_generation == 0) g_generation = 1;
    return g_generation;
}

}  // namespace

PhoneData& ThePhoneData() {
    return g_phone;
}

void InitPhoneData(DWORD phone_device_id, ASYNC_COMPLETION completion) {
    std::memset(&g_phone, 0, sizeof g_phone);
    g_phone.phone_device_id = phone_device_id;
    g_phone.completion_proc = completion;
    StrCopy(g_phone.name, kLineTextChars, provider_value::kPhoneName.default_value);
    g_phone.line = &TheLineData();
}

void ResetPhoneData() {
    g_phone.phone_state_mask = 0;
    g_phone.button_state_mask = 0;
    g_phone.button_mode_mask = 0;
}

HDRVPHONE AssignPhoneHandle() {
    g_phone.phone_id = next_id();
    return reinterpret_cast<HDRVPHONE>(static_cast<std::uintptr_t>(g_phone.phone_id));
}

bool IsPhoneHandle(HDRVPHONE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    return value != 0 && value == g_phone.phone_id;
}

void CompletePhoneRequest(DRV_REQUESTID request, LONG result) {
    if (g_phone.completion_proc && request) g_phone.completion_proc(request, result);
}

}  // namespace mv::tsp
