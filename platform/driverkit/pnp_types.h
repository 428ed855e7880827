// What plug-and-play and power requests carry: their minor functions, the
// hardware resources a start hands a device, and the power states.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::dk {

// Plug-and-play minor functions.
inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// Power minor functions.
inline constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
inline constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;
inline constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

// One resource of a device: an I/O port range or an interrupt.
struct CmPartialResource {
    enum class Type : std::uint8_t { Port = 1, Interrupt = 2 };
    Type type = Type::Port;
    std::uint32_t port_start = 0;  // Port
    std::uint32_t port_length = 0;
    std::uint32_t level = 0;  // Interrupt
    std::uint32_t vector = 0;
};
using CmResourceList = std::vector<CmPartialResource>;

// The first resource of a type in a list, or null.
const CmPartialResource* first_resource(const CmResourceList& list, CmPartialResource::Type type);

enum class PowerStateType : std::uint8_t { System = 0, Device = 1 };
// System states: 1 working, 2-4 sleeping, 5 hibernating, 6 shut down.
// Device states: 1 (D0, on) to 4 (D3, off).
inline constexpr int PowerSystemWorking = 1;
inline constexpr int PowerSystemSleeping3 = 4;
inline constexpr int PowerDeviceD0 = 1;
inline constexpr int PowerDeviceD3 = 4;

struct PnpParameters {
    // IRP_MN_START_DEVICE: the resources as the bus gives them and as the
    // processor reaches them (the same here: ports in I/O space, the
    // interrupt's vector its line).
    CmResourceList allocated;
    CmResourceList translated;
    // Power requests.
    PowerStateType power_type = PowerStateType::System;
    int power_state = PowerSystemWorking;
    // Set by the handler that lets the stack's next power request start.
    bool next_power_may_start = false;
};

}  // namespace mv::dk
