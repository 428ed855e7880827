#include "common/device_replies.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

TEST(DeviceReplies, HookAndHeadsetStatus) {
    EXPECT_TRUE(hook_status_on_hook(0x04));
    EXPECT_FALSE(hook_status_on_hook(0x1B));
    EXPECT_TRUE(headset_status_absent(0x18));
    EXPECT_TRUE(headset_status_absent(0xFF));
    EXPECT_FALSE(headset_status_absent(0x08));
    EXPECT_FALSE(headset_status_absent(0x10));
}

TEST(DeviceReplies, CapabilityReplyInBothOrders) {
    const std::uint8_t device[] = {0x12, 0x34, 0x56, 0x78, 0x2A, 0x00, 0x02, 0x01};
    const auto caps = parse_capability_reply(device, sizeof device);
    ASSERT_TRUE(caps);
    EXPECT_EQ(*caps, (Capabilities{0x12345678, 0x2A, 0x000201}));
    EXPECT_FALSE(parse_capability_reply(device, 7));

    const std::uint8_t usb[] = {0xEE, 0xEE, 0x78, 0x56, 0x34, 0x12, 0x01, 0x02, 0x00, 0x2A};
    const auto reordered = reorder_usb_capability_reply(usb, sizeof usb);
    ASSERT_TRUE(reordered);
    EXPECT_EQ(parse_capability_reply(reordered->data(), reordered->size()), caps);
    EXPECT_FALSE(reorder_usb_capability_reply(usb, 9));
}

}  // namespace
}  // namespace mv
