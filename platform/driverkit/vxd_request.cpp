/*
 * Turns a device control whose buffer holds a call record into a VxdCall, and later writes the
 * reply over the start of that same buffer. Both ways of ending a call share one helper, which
 * completes the request itself with success and carries the call's own status inside the reply.
 */
#include "platform/driverkit/vxd_request.h"

#include <cstring>

namespace mv::dk {

namespace vw = platform::vxd_wire;

bool read_vxd_call(Irp* irp, VxdCall* call) {
    vw::CallRecord rec{};
    std::uint8_t* buffer = irp->system_buffer();
    if (!buffer || irp->input_length() < sizeof rec) return false;
    std::memcpy(&rec, buffer, sizeof rec);
    // The length limit comes before the sums that use the length. The input must then match
    // exactly, while the output may be larger than needed.
    if (rec.data_length > vw::kMaxBuffer || irp->input_length() != sizeof rec + rec.data_length ||
        irp->output_length() < sizeof(vw::ReplyRecord) + rec.data_length)
        return false;
    call->function = irp->ioctl_code();
    for (int i = 0; i < 5; ++i) call->word[i] = rec.word[i];
    call->data = rec.data_length ? buffer + sizeof rec : nullptr;
    call->data_length = rec.data_length;
    return true;
}

static NTSTATUS answer(Irp* irp, const VxdCall& call, NTSTATUS status, ULONG information) {
    vw::ReplyRecord reply{};
    reply.status = status;
    reply.information = information;
    for (int i = 0; i < 5; ++i) reply.word[i] = call.word[i];
    reply.data_length = call.data_length;
    std::memcpy(irp->system_buffer(), &reply, sizeof reply);
    irp->information() = sizeof reply + call.data_length;
    return irp->complete(STATUS_SUCCESS);
}

NTSTATUS complete_vxd_call(Irp* irp, const VxdCall& call, NTSTATUS status, ULONG information) {
    return answer(irp, call, status, information);
}

NTSTATUS forget_vxd_call(Irp* irp, const VxdCall& call) {
    VxdCall none = call;
    // With no data length, only the reply record goes back.
    none.data_length = 0;
    return answer(irp, none, STATUS_PENDING, 0);
}

}  // namespace mv::dk
