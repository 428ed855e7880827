// The player's WAV files on the multimedia test drivers, whose streams hand
// every buffer back at once: what it refuses in a file and says why, the
// looped block, and the file a recording leaves.
#include "hidden/services/wav_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/system_events.h"
#include "hidden/log/hide_log.h"
#include "hidden/testing/wav_test_files.h"
#include "platform/core/session_root.h"
#include "platform/mm/mm_test_support.h"
#include "platform/mm/mmsystem.h"
#include "platform/paths/win_paths.h"

namespace {

using mv::hidden::WavPlayer;
namespace se = mv::system_event;
using namespace mv::hidden::testing;

std::vector<std::uint8_t> wav(std::size_t data_bytes) {
    return wav_file(std::vector<std::uint8_t>(data_bytes, 0x11));
}

std::string host_of(const std::string& windows) {
    std::string host;
    EXPECT_TRUE(mv::platform::to_host_path(windows, &host));
    return host;
}

void put_file(const std::string& windows, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(host_of(windows), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

std::vector<std::uint8_t> file_bytes(const std::string& windows) {
    std::ifstream in(host_of(windows), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class WavPlayerTest : public mv::testing::MmTest {
  protected:
    void SetUp() override {
        MmTest::SetUp();
        use_both_drivers();
        window_ = mv::testing::make_test_window();
        player_.set_event_writer([this](DWORD code, DWORD parameter) {
            events_.push_back({code, parameter});
        });
    }
    // Hands the window's wave messages to the player until none comes for a
    // while (the test drivers post them at once).
    void pump() {
        MSG m;
        while (mv::testing::wait_message(window_, 0, &m, 300))
            player_.on_wave_message(m.message, m.wParam, m.lParam);
    }
    std::string log() {
        std::string text;
        mv::platform::read_file(mv::hidden::hide_log_path(), text);
        return text;
    }
    bool logged(const std::string& line) { return log().find(line) != std::string::npos; }

    WavPlayer player_;
    HWND window_ = 0;
    std::vector<std::pair<DWORD, DWORD>> events_;
};

TEST_F(WavPlayerTest, AMalformedFileIsRefusedWithItsLineAndLeavesThePlayerIdle) {
    for (const SpoiltWav& c : spoilt_wavs()) {
        SCOPED_TRACE(c.what);
        put_file("C:\\case.wav", c.file);
        events_.clear();
        const bool refused = c.line[0] != 0;
        EXPECT_EQ(player_.play_file("C:\\case.wav", 0, 0, false, window_), !refused);
        pump();
        EXPECT_FALSE(player_.playing());
        if (refused) {
            EXPECT_TRUE(logged(std::string(c.line) + " (00000000)"));
            EXPECT_TRUE(events_.empty());
        } else {
            EXPECT_EQ(events_,
                      (std::vector<std::pair<DWORD, DWORD>>{{se::kPlaybackFinished, 100}}));
        }
        // Idle: a good file plays next.
        put_file("C:\\good.wav", wav(20000));
        events_.clear();
        ASSERT_TRUE(player_.play_file("C:\\good.wav", 0, 0, false, window_));
        pump();
        EXPECT_EQ(events_, (std::vector<std::pair<DWORD, DWORD>>{{se::kPlaybackFinished, 20000}}));
    }
    EXPECT_FALSE(player_.play_file("C:\\missing.wav", 0, 0, false, window_));
    EXPECT_TRUE(logged("!ERROR-File open error (00000000)"));
    EXPECT_FALSE(player_.play_file("C:\\good.wav", 0, -1, false, window_));
    EXPECT_TRUE(logged("!ERROR-No wave-driver (00000000)"));
    EXPECT_TRUE(logged(" File size=  (00004e20)"));
}

TEST_F(WavPlayerTest, ALoopedFileGoesInOneBlockAndEndsWithWhatItPlayed) {
    put_file("C:\\loop.wav", wav(60000));
    ASSERT_TRUE(player_.play_file("C:\\loop.wav", 3, 0, false, window_));
    pump();
    EXPECT_EQ(events_, (std::vector<std::pair<DWORD, DWORD>>{{se::kPlaybackFinished, 60000}}));
    // One block came back, and it was the last.
    const std::string text = log();
    EXPECT_EQ(text.find(" Last block returned !!!"), text.rfind(" Last block returned !!!"));
    EXPECT_NE(text.find(" Closed OK ! (00000000)"), std::string::npos);
}

TEST_F(WavPlayerTest, ARecordingIsAWaveFileWithItsFormatAndSizes) {
    // Format bits 0x6: mono, 16 bits, 11025 samples a second.
    ASSERT_TRUE(player_.record_file("C:\\rec.wav", 0x6, 0, 0, window_));
    EXPECT_TRUE(player_.recording());
    pump();
    player_.stop_recording();
    pump();
    EXPECT_FALSE(player_.recording());
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].first, se::kRecordingFinished);
    const DWORD bytes = events_[0].second;
    EXPECT_GE(bytes, 16000u);  // the test driver fills the two first blocks
    const std::vector<std::uint8_t> f = file_bytes("C:\\rec.wav");
    expect_recording_file(f, bytes, 1, 16, 11025);
    EXPECT_EQ(f[46], 0x5A);
    // A second recording into the same name starts the file anew.
    events_.clear();
    ASSERT_TRUE(player_.record_file("C:\\rec.wav", 0x1, 0, 0, window_));
    player_.reset_recording();
    pump();
    player_.stop_recording();
    pump();
    ASSERT_EQ(events_.size(), 1u);
    const std::vector<std::uint8_t> again = file_bytes("C:\\rec.wav");
    EXPECT_EQ(dword_at(again, 4), again.size() - 8);
    EXPECT_EQ(dword_at(again, 42), events_[0].second);
    // Paused and restarted it goes on; reset and restarted it begins again
    // in an empty data chunk (what the file held past it is no longer
    // counted in its sizes).
    events_.clear();
    ASSERT_TRUE(player_.record_file("C:\\rec.wav", 0x2, 0, 0, window_));
    pump();  // the first two blocks; two more wait
    player_.pause_recording();
    player_.restart_recording();
    pump();  // those two and the one the restart added
    player_.reset_recording();
    pump();
    EXPECT_TRUE(events_.empty());
    player_.restart_recording();
    pump();
    player_.stop_recording();
    pump();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].second, 16000u) << "only what came after the restart";
    const std::vector<std::uint8_t> anew = file_bytes("C:\\rec.wav");
    ASSERT_GE(anew.size(), 46u + 16000u);
    EXPECT_EQ(dword_at(anew, 42), 16000u);
    EXPECT_EQ(dword_at(anew, 4), 38u + 16000u);
    EXPECT_FALSE(player_.record_file("C:\\no\\such\\folder\\rec.wav", 0, 0, 0, window_));
    EXPECT_TRUE(logged("!ERROR-File open error (00000000)"));
    EXPECT_FALSE(player_.record_file("C:\\rec.wav", 0, 0, -1, window_));
    EXPECT_TRUE(logged("!ERROR-No wave-driver (00000000)"));
}

}  // namespace
