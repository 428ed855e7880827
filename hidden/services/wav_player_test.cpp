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
#include "platform/core/session_root.h"
#include "platform/mm/mm_test_support.h"
#include "platform/mm/mmsystem.h"
#include "platform/paths/win_paths.h"

namespace {

using mv::hidden::WavPlayer;
namespace se = mv::system_event;

std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::vector<std::uint8_t> chunk(const char* id, std::uint32_t size_field,
                                const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> c(id, id + 4);
    const auto size = le32(size_field);
    c.insert(c.end(), size.begin(), size.end());
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// A PCM format record of `bytes` bytes (16 or more: mono, 16 bits, 8000 Hz).
std::vector<std::uint8_t> format_bytes(std::size_t bytes) {
    std::vector<std::uint8_t> f = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    f.resize(bytes, 0);
    return f;
}

std::vector<std::uint8_t> riff(const char* form, const std::vector<std::uint8_t>& chunks) {
    std::vector<std::uint8_t> body(form, form + 4);
    body.insert(body.end(), chunks.begin(), chunks.end());
    return chunk("RIFF", static_cast<std::uint32_t>(body.size()), body);
}

std::vector<std::uint8_t> wav(std::size_t data_bytes) {
    std::vector<std::uint8_t> c = chunk("fmt ", 16, format_bytes(16));
    const auto d = chunk("data", static_cast<std::uint32_t>(data_bytes),
                         std::vector<std::uint8_t>(data_bytes, 0x11));
    c.insert(c.end(), d.begin(), d.end());
    return riff("WAVE", c);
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

std::uint32_t dword_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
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
    std::vector<std::uint8_t> beyond = wav(100);
    beyond[40] = 0x10;  // the data size says 0x2764 bytes more than the file has
    beyond[41] = 0x27;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* line;  // "" when it plays
        DWORD played;
    };
    const Case cases[] = {
        {"no RIFF", chunk("LIST", 4, {'W', 'A', 'V', 'E'}), "!ERROR-File Descend WAVE (00000000)",
         0},
        {"no WAVE", riff("AVI ", chunk("fmt ", 16, format_bytes(16))),
         "!ERROR-File Descend WAVE (00000000)", 0},
        {"no fmt", riff("WAVE", chunk("data", 4, {1, 2, 3, 4})),
         "!ERROR-File Descend fmt (00000000)", 0},
        {"fmt of 8 bytes", riff("WAVE", chunk("fmt ", 8, format_bytes(8))),
         "!ERROR-File Read Format (00000000)", 0},
        {"fmt of 4096 bytes, no data after it",
         riff("WAVE", chunk("fmt ", 4096, format_bytes(4096))),
         "!ERROR-File Descend data (00000000)", 0},
        {"fmt cut short", riff("WAVE", chunk("fmt ", 16, format_bytes(10))),
         "!ERROR-File Read Format (00000000)", 0},
        {"no data", riff("WAVE", chunk("fmt ", 16, format_bytes(16))),
         "!ERROR-File Descend data (00000000)", 0},
        {"data size 0", wav(0), "!ERROR-File size = 0 (00000000)", 0},
        {"data beyond the file", beyond, "", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_file("C:\\case.wav", c.file);
        events_.clear();
        const bool played = player_.play_file("C:\\case.wav", 0, 0, false, window_);
        pump();
        EXPECT_EQ(played, c.line[0] == 0);
        if (c.line[0]) {
            EXPECT_TRUE(logged(c.line));
        }
        EXPECT_FALSE(player_.playing());
        if (c.line[0]) {
            EXPECT_TRUE(events_.empty());
        } else {
            EXPECT_EQ(events_,
                      (std::vector<std::pair<DWORD, DWORD>>{{se::kPlaybackFinished, c.played}}));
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
    ASSERT_EQ(f.size(), 12u + 26u + 8u + bytes);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(dword_at(f, 4), f.size() - 8);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(dword_at(f, 16), 18u);
    WAVEFORMATEX format{};
    std::memcpy(&format, f.data() + 20, sizeof format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nSamplesPerSec, 11025u);
    EXPECT_EQ(format.nAvgBytesPerSec, 22050u);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_EQ(std::string(f.begin() + 38, f.begin() + 42), "data");
    EXPECT_EQ(dword_at(f, 42), bytes);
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
    EXPECT_FALSE(player_.record_file("C:\\no\\such\\folder\\rec.wav", 0, 0, 0, window_));
    EXPECT_TRUE(logged("!ERROR-File open error (00000000)"));
    EXPECT_FALSE(player_.record_file("C:\\rec.wav", 0, 0, -1, window_));
    EXPECT_TRUE(logged("!ERROR-No wave-driver (00000000)"));
}

}  // namespace
