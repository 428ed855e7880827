/*
 * The event and completion procedures append to process-wide vectors under one mutex, so threads
 * of the provider can report while a test reads. The readers return copies made under that lock,
 * which later recording doesn't change. The log and the next call handle last until
 * ResetTapiRecorder replaces them, so one test's records reach the next without a reset.
 */
#include "tsp/testing/tapi_recorder.h"

#include <mutex>

#include "platform/tapi/tapi_constants.h"

namespace mv::tsp::testing {
namespace {

std::mutex g_mutex;
std::vector<LineEvent> g_line_events;
std::vector<Completion> g_completions;
std::vector<PhoneEvent> g_phone_events;
HTAPICALL g_next_call = 0x100;

}  // namespace

void ResetTapiRecorder(HTAPICALL next_call_handle) {
    std::lock_guard lock(g_mutex);
    g_line_events.clear();
    g_completions.clear();
    g_phone_events.clear();
    g_next_call = next_call_handle;
}

void RecordLineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                     DWORD_PTR param2, DWORD_PTR param3) {
    std::lock_guard lock(g_mutex);
    g_line_events.push_back({htLine, htCall, message, param1, param2, param3});
    // param2 carries the address that receives the new call's handle. Starting from 0x100, the
    // first call gets 0x100 and the second 0x101.
    if (message == LINE_NEWCALL && param2) {
        *reinterpret_cast<HTAPICALL*>(param2) = g_next_call;
        // Zero stays zero, so refusal lasts until a reset.
        if (g_next_call) ++g_next_call;
    }
}

void RecordPhoneEvent(HTAPIPHONE htPhone, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                      DWORD_PTR param3) {
    std::lock_guard lock(g_mutex);
    g_phone_events.push_back({htPhone, message, param1, param2, param3});
}

void RecordCompletion(DRV_REQUESTID request, LONG result) {
    std::lock_guard lock(g_mutex);
    g_completions.push_back({request, result});
}

std::vector<LineEvent> LineEvents() {
    std::lock_guard lock(g_mutex);
    return g_line_events;
}

std::vector<DWORD> LineMessages() {
    std::vector<DWORD> out;
    // LineEvents takes the lock itself; holding the non-recursive g_mutex here too would deadlock.
    for (const auto& e : LineEvents()) out.push_back(e.message);
    return out;
}

std::vector<PhoneEvent> PhoneEvents() {
    std::lock_guard lock(g_mutex);
    return g_phone_events;
}

std::vector<Completion> Completions() {
    std::lock_guard lock(g_mutex);
    return g_completions;
}

}  // namespace mv::tsp::testing
