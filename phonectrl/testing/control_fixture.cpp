// The phone control's test fixture.
#include "phonectrl/testing/control_fixture.h"

#include <signal.h>

#include "common/hidden_channel.h"
#include "platform/com/apartment.h"
#include "platform/com/server_module.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/window/window.h"

namespace mv::phonectrl::testing {

// Drives the control the way an automation client would, with the hub as a separate process. SetUp
// installs and registers the control and opens the apartment, which has to happen before create
// makes it by ProgID. Tests then reach members by name through call and put, while the sink set up
// in create appends each event to events_ for pump_until_events and event_texts to read. TearDown
// releases the control first, then the apartment, then the hubs.
HRESULT register_installed_control() {
    return com::run_self_registration(platform::system_directory() + "\\PvPhCtrl.ocx", true);
}

void ControlFixture::SetUp() {
    ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir(), {"phonectrl_fake_hub"}));
    ASSERT_EQ(register_installed_control(), S_OK);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
}

void ControlFixture::TearDown() {
    // The control says its bye while the hub is there to hear it.
    host_.destroy();
    // The control must be gone before this call, because COM objects may not be used after their
    // apartment is closed.
    CoUninitialize();
    stop_hub();
    stop_started_hub();
}

void ControlFixture::start_hub(const std::vector<std::string>& args) {
    hub_ = mv::testing::spawn_program("phonectrl_fake_hub", args);
    ASSERT_GT(hub_, 0);
    // This maps the same named record as the hub, whichever process comes first, so the loop can
    // watch the ready flag from the start.
    RecordWriter record;
    ASSERT_TRUE(eventually([&] {
        return record.record()->ready != 0 &&
               FindWindow(hidden_channel::kWindowClass, nullptr) != 0;
    })) << "the stand-in hub did not come up";
}

void ControlFixture::stop_hub() {
    // Does nothing without a running hub, so a test may stop its hub itself and TearDown can still
    // call this.
    if (hub_ <= 0) return;
    kill(hub_, SIGTERM);
    mv::testing::wait_child(hub_, 5000);
    hub_ = -1;
}

void ControlFixture::stop_started_hub() {
    const int pid = hub_pid();
    // hub_pid gives -1 when no hub has logged itself, and kill with -1 would signal every process
    // it may reach.
    if (pid > 0 && pid != hub_) kill(pid, SIGTERM);
}

HRESULT ControlFixture::create(bool user_mode) {
    const HRESULT hr = host_.create("LmoCtrl.LmoCtrl", user_mode);
    if (FAILED(hr)) return hr;
    return host_.advise([this](DISPID id, const std::vector<com::Variant>& args) {
        const com::MemberInfo* m =
            host_.coclass() ? host_.coclass()->source_interface->find(id, DISPATCH_METHOD)
                            : nullptr;
        // An id that the event interface doesn't list is recorded by its number, such as "7()", so
        // an unexpected event still shows up in the texts.
        std::string text = m ? m->name : std::to_string(id);
        text += "(";
        for (std::size_t i = 0; i < args.size(); ++i)
            text += (i ? ", " : "") + com::describe(args[i].value());
        events_.push_back({text + ")", GetCurrentThreadId()});
    });
}

HRESULT ControlFixture::call(const std::string& name, const std::vector<com::Variant>& args,
                             LONG* value) {
    DISPID id = 0;
    if (const HRESULT hr = host_.id_of(name, &id); FAILED(hr)) return hr;
    const com::MemberInfo* m =
        host_.coclass()->default_interface->find(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    // A property get is invoked with its own flag; methods, and ids with no member found, go as
    // method calls.
    const WORD flags =
        m && m->kind == com::MemberKind::Get ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    com::Variant result;
    const HRESULT hr = host_.invoke(id, flags, args, &result);
    // Written even when the invoke failed, so check the returned HRESULT first. If the name is
    // unknown, the value stays untouched.
    if (value) *value = result.as_long();
    return hr;
}

HRESULT ControlFixture::put(const std::string& name, LONG value) {
    DISPID id = 0;
    if (const HRESULT hr = host_.id_of(name, &id); FAILED(hr)) return hr;
    return host_.invoke(id, DISPATCH_PROPERTYPUT, {com::Variant(value)}, nullptr);
}

bool ControlFixture::pump_until_events(std::size_t count, int guard_ms) {
    // The count covers all events held in events_, not just new ones: with two already there,
    // waiting for one more means passing 3.
    return com::pump_messages([&] { return events_.size() >= count; },
                              static_cast<DWORD>(guard_ms));
}

std::vector<std::string> ControlFixture::event_texts() const {
    std::vector<std::string> out;
    for (const SeenEvent& e : events_) out.push_back(e.text);
    return out;
}

}  // namespace mv::phonectrl::testing
