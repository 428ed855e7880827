// For tests only: a device binding whose route records every command it is
// given and answers through a function the test sets (0 by default). The
// function may send further commands itself, as a command arriving while
// another is on its way does.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "hidden/binding/device_binding.h"

namespace mv::hidden::testing {

class RecordingBinding : public DeviceBinding {
  public:
    using Answer = std::function<LONG(DWORD command, DWORD parameter)>;

    LONG route(DWORD command, DWORD parameter) override {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            routed_.push_back({command, parameter});
            answer = answer_;
        }
        return answer ? answer(command, parameter) : 0;
    }
    bool find_wave_mixer() override { return has_mixer; }

    void answer_with(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<std::pair<DWORD, DWORD>> routed() {
        std::lock_guard lock(mutex_);
        return routed_;
    }
    std::vector<DWORD> routed_commands() {
        std::lock_guard lock(mutex_);
        std::vector<DWORD> out;
        for (const auto& r : routed_) out.push_back(r.first);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        routed_.clear();
    }

    bool has_mixer = true;

  private:
    std::mutex mutex_;
    std::vector<std::pair<DWORD, DWORD>> routed_;
    Answer answer_;
};

}  // namespace mv::hidden::testing
