// A USB session with PvHide32 running, for the tests.
#include "sim/usb/testing/usb_session.h"

#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/testing/test_root.h"
#include "sim/testing/hub_process.h"

namespace mv::sim::usb::testing {

// PvHide32 is ended before the kernel host is stopped, and the host is stopped only if start() got
// as far as plugging the adapter.
UsbSession::~UsbSession() {
    sim::testing::end_hidden_application(hidden_);
    if (plugged_) khost::host_control({"host", "stop"}, false);
}

// The first step that fails ends the start. The comma expression stores the text and then yields
// false, so `why` must not be null.
bool UsbSession::start(std::string* why, std::uint16_t product_id, const std::string& caps_hex) {
    if (!platform::install_system_files(mv::testing::program_dir()))
        return *why = "the build's files were not installed", false;
    if (!sim::testing::set_hidden_settings({{"Com-Port", 96}, {"Handle USB", 1}}))
        return *why = "the hidden application's settings were not written", false;
    auto plugged = UsbSimClient::plug(product_id, {}, caps_hex);
    if (!plugged) return *why = "the kernel host did not plug the adapter", false;
    device_ = *plugged;
    // Set before PvHide32 is started, so that the destructor stops the host even when that last
    // step fails.
    plugged_ = true;
    return sim::testing::start_hidden_application(&hidden_, why);
}

bool UsbSession::received(const std::string& words) const {
    for (const auto& r : device_.reports())
        if (r.text.find(words) != std::string::npos) return true;
    return false;
}

}  // namespace mv::sim::usb::testing
