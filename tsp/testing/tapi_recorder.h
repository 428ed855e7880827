// TAPI's side for the provider's tests: line and phone event procedures
// and a completion procedure that record what the provider tells TAPI, and
// hand out call handles for LINE_NEWCALL (or refuse it).
#pragma once

#include <vector>

#include "platform/tapi/tspi.h"

namespace mv::tsp::testing {

struct LineEvent {
    HTAPILINE htLine;
    HTAPICALL htCall;
    DWORD message;
    DWORD_PTR param1;
    DWORD_PTR param2;
    DWORD_PTR param3;
};

struct PhoneEvent {
    HTAPIPHONE htPhone;
    DWORD message;
    DWORD_PTR param1;
    DWORD_PTR param2;
    DWORD_PTR param3;
};

struct Completion {
    DRV_REQUESTID request;
    LONG result;
};

// The procedures record into one process-wide log; Reset empties it and
// sets the next call handle (0: LINE_NEWCALL is refused).
void ResetTapiRecorder(HTAPICALL next_call_handle = 0x100);
void RecordLineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                     DWORD_PTR param2, DWORD_PTR param3);
void RecordPhoneEvent(HTAPIPHONE htPhone, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                      DWORD_PTR param3);
void RecordCompletion(DRV_REQUESTID request, LONG result);

std::vector<LineEvent> LineEvents();
// The messages alone, in order.
std::vector<DWORD> LineMessages();
std::vector<PhoneEvent> PhoneEvents();
std::vector<Completion> Completions();

}  // namespace mv::tsp::testing
