/*
 * Checks the bit tests on both status replies, with unrelated bits set and with just one of the
 * headset bits set.
 */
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

}  // namespace
}  // namespace mv
