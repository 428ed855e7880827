// For tests only: multimedia devices the tests name themselves. Mixer n is
// opened as handle n + 1; every mixer message is recorded with what it
// carried and answered as told (0 by default); control values are kept per
// mixer. The devices' state is shared with the test, which keeps it after
// the binding took the object.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hidden/binding/multimedia.h"

namespace mv::hidden::testing {

struct FakeDevices {
    struct Message {
        MixerHandle mixer;
        UINT msg;
        DWORD_PTR param1;
        DWORD_PTR param2;
    };

    std::mutex mutex;
    std::vector<std::string> wave_outs;
    std::vector<std::string> wave_ins;
    std::vector<std::string> mixers;
    std::vector<Message> messages;
    std::map<DWORD_PTR, DWORD> answers;  // DRV_USER answers by command
    std::map<std::pair<MixerHandle, DWORD>, DWORD> controls;
    std::vector<std::pair<UINT, HWND>> opened;  // mixer id, callback window
    unsigned closed = 0;

    std::vector<DWORD_PTR> commands_to(MixerHandle mixer) {
        std::lock_guard lock(mutex);
        std::vector<DWORD_PTR> out;
        for (const Message& m : messages)
            if (m.mixer == mixer && m.msg == kDrvUser) out.push_back(m.param1);
        return out;
    }
};

class FakeMultimedia : public Multimedia {
  public:
    explicit FakeMultimedia(std::shared_ptr<FakeDevices> devices) : d_(std::move(devices)) {}

    std::vector<std::string> wave_out_names() override {
        std::lock_guard l(d_->mutex);
        return d_->wave_outs;
    }
    std::vector<std::string> wave_in_names() override {
        std::lock_guard l(d_->mutex);
        return d_->wave_ins;
    }
    std::vector<std::string> mixer_names() override {
        std::lock_guard l(d_->mutex);
        return d_->mixers;
    }

    MixerHandle open_mixer(UINT id, HWND window) override {
        std::lock_guard l(d_->mutex);
        if (id >= d_->mixers.size()) return 0;
        d_->opened.push_back({id, window});
        return id + 1;
    }
    void close_mixer(MixerHandle) override {
        std::lock_guard l(d_->mutex);
        ++d_->closed;
    }
    DWORD mixer_message(MixerHandle mixer, UINT msg, DWORD_PTR p1, DWORD_PTR p2) override {
        std::lock_guard l(d_->mutex);
        d_->messages.push_back({mixer, msg, p1, p2});
        auto it = d_->answers.find(p1);
        return it == d_->answers.end() ? 0 : it->second;
    }
    bool get_control(MixerHandle mixer, DWORD control, DWORD& value) override {
        std::lock_guard l(d_->mutex);
        auto it = d_->controls.find({mixer, control});
        if (it == d_->controls.end()) return false;
        value = it->second;
        return true;
    }
    bool set_control(MixerHandle mixer, DWORD control, DWORD value) override {
        std::lock_guard l(d_->mutex);
        d_->controls[{mixer, control}] = value;
        return true;
    }

  private:
    std::shared_ptr<FakeDevices> d_;
};

}  // namespace mv::hidden::testing
