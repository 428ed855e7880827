// The audio settings: the level scaling, what applying them sends and
// tells, and the USB volume keys' step.
#include "hidden/binding/audio_settings.h"

#include <gtest/gtest.h>

#include "common/system_events.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/device_modules_fixture.h"

namespace mv::hidden {
namespace {

using Sent = std::vector<std::pair<DWORD, DWORD>>;

// Each level spans 2048 values, so 0xF7FF (63487) is still level 30 and 0xFFFE level 31. Level 32
// is kept for exactly 0xFFFF, the full volume.
TEST(AudioScalingTest, VolumeLevelAndValue) {
    struct Case {
        DWORD value;
        DWORD level;
    };
    const Case cases[] = {{0, 0},       {2047, 0},    {2048, 1},   {0x8000, 16},
                          {0xF7FF, 30}, {0xFFFE, 31}, {0xFFFF, 32}};
    for (const Case& c : cases) EXPECT_EQ(value_to_level(c.value), c.level) << c.value;
    // Going back, a level is multiplied by 2048. Level 32 would give 65536, which no longer fits
    // 16 bits, so it and anything above, such as 40, end at 0xFFFF.
    EXPECT_EQ(level_to_value(0), 0u);
    EXPECT_EQ(level_to_value(16), 0x8000u);
    EXPECT_EQ(level_to_value(31), 31u << 11);
    EXPECT_EQ(level_to_value(32), 0xFFFFu);
    EXPECT_EQ(level_to_value(40), 0xFFFFu);
}

TEST(AudioScalingTest, VolumeKeySteps) {
    // 64000 + 2048 is 66048, so the step is cut to 65535. Downwards a value below 2048 stays where
    // it is instead of dropping to 0.
    EXPECT_EQ(volume_step(64000, true), 65535u);
    EXPECT_EQ(volume_step(65535, true), 65535u);
    EXPECT_EQ(volume_step(0, true), 2048u);
    EXPECT_EQ(volume_step(2000, false), 2000u);
    EXPECT_EQ(volume_step(2047, false), 2047u);
    EXPECT_EQ(volume_step(2048, false), 0u);
}

class AudioSettingsTest : public testing::DeviceModulesTest {};

TEST_F(AudioSettingsTest, ApplySendsWhatChangedOnly) {
    state.audio.wave_out_volume = 0xFFFF;
    state.audio.wave_in_gain = 0x8000;
    state.audio.echo_canceling = 1;
    audio.apply(false);
    // The order counts: the line switch, then echo cancellation, then wave-out, then wave-in. The
    // device gets levels (32, 16) while the events below carry the full values.
    EXPECT_EQ(binding.routed(), (Sent{{4208, 0}, {27, 0}, {247, 32}, {231, 16}}));
    EXPECT_EQ(events, (Sent{{4113, 0xFFFF}, {4114, 0x8000}}));

    binding.clear();
    events.clear();
    audio.apply(false);
    EXPECT_TRUE(binding.routed().empty());
    EXPECT_TRUE(events.empty());

    // A muted wave-out sends level 0; echo cancellation off sends 11.
    state.audio.wave_out_mute = 1;
    state.audio.echo_canceling = 0;
    audio.apply(false);
    EXPECT_EQ(binding.routed(), (Sent{{11, 0}, {247, 0}}));
    // The event carries the unmuted value 0xFFFF although the level sent is 0.
    EXPECT_EQ(events, (Sent{{4113, 0xFFFF}}));
    EXPECT_EQ(read_setting(Setting::WaveEchoCanceling), 0u);

    // A volume change within the same level is told but not sent.
    binding.clear();
    events.clear();
    state.audio.wave_out_mute = 0;
    audio.apply(false);
    state.audio.wave_out_volume = 0xFFF0;  // level 31
    binding.clear();
    events.clear();
    state.audio.wave_out_volume = 0xF900;  // still level 31
    audio.apply(false);
    EXPECT_EQ(binding.routed(), (Sent{{247, 31}}));
    EXPECT_EQ(events, (Sent{{4113, 0xF900}}));
}

TEST_F(AudioSettingsTest, SavingWritesTheValues) {
    state.audio.wave_out_volume = 0x1234;
    state.audio.wave_in_mute = 1;
    audio.apply(false);
    // 0x8000 is what the setting holds before any save; the first apply must leave it alone.
    EXPECT_EQ(read_setting(Setting::WaveOutVolume), 0x8000u);
    audio.apply(true);
    EXPECT_EQ(read_setting(Setting::WaveOutVolume), 0x1234u);
    EXPECT_EQ(read_setting(Setting::WaveInMute), 1u);
}

TEST_F(AudioSettingsTest, UsbDevicesKeepTheirLevelsInTheirOwnMixer) {
    state.com_port = 96;
    audio.apply(true);
    EXPECT_EQ(binding.routed(), (Sent{{4208, 0}, {27, 0}}));
    EXPECT_TRUE(events.empty());
}

TEST_F(AudioSettingsTest, VolumeKeyRepeatsInItsDirectionUntilStopped) {
    state.com_port = 96;
    // 0x1000 is two steps of 0x800 above zero, so the third step down finds nothing to take.
    state.audio.wave_out_volume = 0x1000;
    audio.volume_key(false);
    EXPECT_EQ(state.audio.wave_out_volume, 0x0800u);
    audio.auto_repeat_step(false);
    EXPECT_EQ(state.audio.wave_out_volume, 0u);
    audio.auto_repeat_step(false);
    EXPECT_EQ(state.audio.wave_out_volume, 0u) << "not below 0";
    audio.volume_key(true);
    audio.auto_repeat_step(false);
    EXPECT_EQ(state.audio.wave_out_volume, 0x1000u);
    EXPECT_EQ(read_setting(Setting::WaveOutVolume), 0x1000u);
    // Stopping ends the repeat without a further step, so the volume stays at 0x1000.
    audio.auto_repeat_step(true);
    EXPECT_EQ(state.audio.wave_out_volume, 0x1000u);
}

}  // namespace
}  // namespace mv::hidden
