// The request handlers of the service, by group; each answers nothing for a
// function that is not its own.
#pragma once

#include <optional>

#include "platform/tapisrv/service.h"

namespace mv::tapisrv {

inline constexpr std::nullopt_t kNotMine = std::nullopt;

LONG dispatch(wire::Fn fn, Service::Request& r);

std::optional<LONG> serve_line_request(wire::Fn fn, Service::Request& r);
std::optional<LONG> serve_call_request(wire::Fn fn, Service::Request& r);
std::optional<LONG> serve_phone_request(wire::Fn fn, Service::Request& r);
std::optional<LONG> serve_provider_request(wire::Fn fn, Service::Request& r);

// lineInitialize(Ex) / phoneInitialize(Ex) and their shutdown.
LONG initialize_app(Service::Request& r, bool phone);
LONG shutdown_app(Service::Request& r, bool phone);

// A structure the provider fills for an application: a buffer of at least
// `provider_fixed` bytes (and of the application's total size, up to the
// largest packet) is handed to `fill`; what it filled is checked and given
// back cut to the application's total size. The application's total size
// must reach `app_fixed`.
LONG fill_structure(Service::Request& r, const tapi::VarLayout& layout, DWORD app_total,
                    DWORD app_fixed, DWORD provider_fixed, LONG too_small,
                    const std::function<LONG(BYTE*)>& fill,
                    const std::function<void(BYTE*)>& complete = {});

// The fixed size a provider of TSPI version `tspi` fills.
DWORD provider_fixed_size(const tapi::VarLayout& layout, DWORD tspi);

// UTF-16 texts with their terminator, as entry points take them.
struct WideArg {
    std::u16string text;
    bool present = false;
    LPCWSTR get() const { return present ? text.c_str() : nullptr; }
};
WideArg read_wide(wire::Reader& in);

}  // namespace mv::tapisrv
