// The phone object: the provider's one phone device, the telephone set (and
// headsets) on the adapter. It shares the device, its open state and its
// capability words with the line object; whichever opens first opens the
// device. The line object keeps copies of the phone event procedure, TAPI's
// phone handle and the status filters, for the phone messages the device
// event handler raises.
//
// Its handle is an id as the line's is: the phone handle names the phone only
// while it is open with that id. Every reader and writer holds the provider
// lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "platform/wide/wide.h"
#include "tsp/line_data.h"

namespace mv::tsp {

struct PhoneData {
    BYTE open;
    DWORD phone_device_id;
    DWORD phone_state_mask;
    DWORD button_state_mask;
    DWORD button_mode_mask;
    DWORD ring_mode;  // 0 when not ringing
    DWORD permanent_provider_id;
    HTAPIPHONE htPhone;
    PHONEEVENT event_proc;
    ASYNC_COMPLETION completion_proc;
    WCHAR name[kLineTextChars];
    ATSPLineData* line;
    // The handle while the phone is open (0 while closed).
    DWORD phone_id;
};

PhoneData& ThePhoneData();

// Sets the phone object up next to the line object: cleared, with the
// device ID, the completion procedure, the name "Mervanto Device" and the
// line object.
void InitPhoneData(DWORD phone_device_id, ASYNC_COMPLETION completion);
// Clears the three status filters.
void ResetPhoneData();

HDRVPHONE AssignPhoneHandle();
bool IsPhoneHandle(HDRVPHONE handle);

// Completes a request of the phone with TAPI's completion procedure, when
// there is one and the request has an ID.
void CompletePhoneRequest(DRV_REQUESTID request, LONG result);

}  // namespace mv::tsp
