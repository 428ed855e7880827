// Holds the link's dispatcher inside the completion of one posted request,
// so that the next request posted waits and a third post finds one
// waiting. The completions are recorded as the TAPI recorder does.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/tapi/tspi.h"
#include "tsp/hidden_link.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/tapi_recorder.h"

namespace mv::tsp::testing {

class PostHeld {
  public:
    static constexpr DRV_REQUESTID kHeld = 0x90;
    static constexpr DRV_REQUESTID kWaiting = 0x91;

    PostHeld() {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().inside = false;
            state().released = false;
        }
        TheHiddenLink().SetCompletionProc(proc);
    }
    ~PostHeld() {
        release();
        TheHiddenLink().SetCompletionProc(RecordCompletion);
    }
    PostHeld(const PostHeld&) = delete;
    PostHeld& operator=(const PostHeld&) = delete;

    // kHeld posted and its completion entered, then kWaiting posted.
    bool hold_next_post() {
        if (!TheHiddenLink().PostAsyncCompletion(kHeld)) return false;
        if (!eventually([] {
                std::lock_guard<std::mutex> lock(state().mutex);
                return state().inside;
            }))
            return false;
        return TheHiddenLink().PostAsyncCompletion(kWaiting);
    }
    void release() {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().released = true;
        state().cv.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool inside = false;
        bool released = false;
    };
    static State& state() {
        static State s;
        return s;
    }
    static void proc(DRV_REQUESTID request, LONG result) {
        RecordCompletion(request, result);
        if (request != kHeld) return;
        std::unique_lock<std::mutex> lock(state().mutex);
        state().inside = true;
        state().cv.wait(lock, [] { return state().released; });
    }
};

}  // namespace mv::tsp::testing
