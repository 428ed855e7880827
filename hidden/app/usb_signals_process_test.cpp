// The hidden application's caller-ID and message-waiting requests end to
// end: a client's command block reaches PvHide32, which hands the request
// record to the USB library; the simulated adapter's telephone set hears
// the signal, which Debian's spandsp decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/wav_test_files.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/spandsp_oracle.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/testing/usb_session.h"

namespace mv::hidden {
namespace {

using sim::usb::testing::UsbSession;
namespace cc = client_command;

using Message = std::vector<std::uint8_t>;

Message bytes(std::initializer_list<int> values, const std::string& text = {}) {
    Message out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Message operator+(Message a, const Message& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class HubCallerIdToTheSet : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto install = mv::testing::run_program("mvctl", {"install"});
        ASSERT_EQ(install.exit_code, 0) << install.out;
        std::string why;
        ASSERT_TRUE(session_.start(&why)) << why;
        window_ = FindWindow(hidden_channel::kWindowClass, nullptr);
        ASSERT_NE(window_, 0u);
        ASSERT_EQ(request(request_class::kOpenPlug), static_cast<LRESULT>(cmd_result::kOpened));
        session_.device().heard(false);
    }

    LRESULT request(DWORD cls, DWORD command = 0, DWORD parameter = 0,
                    const std::string& text = {}) {
        const CommandBlock b = make_text_block(cls, command, parameter, text);
        COPYDATASTRUCT cds{hidden_channel::kKindPstnRequest, sizeof b,
                           const_cast<CommandBlock*>(&b)};
        return SendMessage(window_, WM_COPYDATA, window_, reinterpret_cast<LPARAM>(&cds));
    }

    // The messages the set heard, once one has come (the audio flows in
    // real time).
    std::vector<Message> heard_messages() {
        std::vector<std::int16_t> all;
        std::vector<Message> messages;
        mv::testing::wait_until([&] {
            const auto more = session_.device().heard(false);
            all.insert(all.end(), more.begin(), more.end());
            messages = mv::testing::spandsp_caller_id(all);
            return !messages.empty();
        });
        return messages;
    }

    mv::testing::ScopedTestRoot root_;
    UsbSession session_;
    HWND window_ = 0;
};

TEST_F(HubCallerIdToTheSet, CallerIdDecodesAsSdmfThenAsMdmfWithTheName) {
    request(request_class::kCommand, cc::kGenerateCallerId, 0, "5551234|01021530|JOHN");
    auto messages = heard_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], bytes({0x04, 15}, "010215305551234"));

    write_setting(Setting::GenerateCallerIdAsMdmf, 1);
    request(request_class::kCommand, cc::kGenerateCallerId, 0, "5551234|01021530|JOHN");
    messages = heard_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], bytes({0x80, 25, 1, 8}, "01021530") + bytes({2, 7}, "5551234") +
                               bytes({7, 4}, "JOHN"));
}

TEST_F(HubCallerIdToTheSet, MessageWaitingOnDecodesAsItsIndicator) {
    request(request_class::kCommand, cc::kGenerateMessageWaiting, 1);
    const auto messages = heard_messages();
    ASSERT_EQ(messages.size(), 1u);
    const Message indicator = bytes({0x0B, 0x01, 0xFF});
    EXPECT_EQ(messages[0][0], 0x80);
    EXPECT_NE(
        std::search(messages[0].begin(), messages[0].end(), indicator.begin(), indicator.end()),
        messages[0].end());
}

// WAV files on the USB route: PvHide32 plays a file to the set through the
// adapter's audio function, and records what the set says into a file.
TEST_F(HubCallerIdToTheSet, AWavFilePlaysToTheSetAndARecordingHoldsWhatTheSetSaid) {
    std::vector<std::int16_t> samples(8000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(6000 * std::cos(2 * M_PI * 1000 * i / 8000));
    std::vector<std::uint8_t> data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    const std::vector<std::uint8_t> file = testing::wav_file(data);
    std::string host;
    ASSERT_TRUE(platform::to_host_path("C:\\tone.wav", &host));
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    request(request_class::kCommand, cc::kPlayWav, 0, "C:\\tone.wav");
    std::vector<std::int16_t> heard;
    ASSERT_TRUE(mv::testing::wait_until([&] {
        const auto more = session_.device().heard(false);
        heard.insert(heard.end(), more.begin(), more.end());
        return heard.size() >= samples.size();
    })) << heard.size();
    EXPECT_GT(mv::testing::spandsp_power(heard, 0, heard.size(), 1000),
              100 * mv::testing::spandsp_power(heard, 0, heard.size(), 1700));

    // Two seconds of 16-bit mono at 8000 Hz (format bits 0x2), the format of
    // the adapter's audio, while the set says a tone; the file's sizes are
    // written once the recording ends.
    ASSERT_TRUE(
        session_.device().say(false, mv::testing::spandsp_tones(800, 0, -10, 3000, 0, 3000)));
    std::string recorded;
    ASSERT_TRUE(platform::to_host_path("C:\\rec.wav", &recorded));
    request(request_class::kCommand, cc::kRecordWav, 2 | (0x2 << 16), "C:\\rec.wav");
    std::vector<std::uint8_t> f;
    ASSERT_TRUE(mv::testing::wait_until([&] {
        std::ifstream in(recorded, std::ios::binary);
        f.assign(std::istreambuf_iterator<char>(in), {});
        return f.size() >= 46 && testing::dword_at(f, 42) != 0;
    })) << f.size();
    const std::uint32_t bytes = testing::dword_at(f, 42);
    EXPECT_GE(bytes, 32000u);
    testing::expect_recording_file(f, bytes, 1, 16, 8000);
    std::vector<std::int16_t> pcm(bytes / 2);
    std::memcpy(pcm.data(), f.data() + 46, pcm.size() * 2);
    EXPECT_GT(mv::testing::spandsp_power(pcm, 0, pcm.size(), 800),
              100 * mv::testing::spandsp_power(pcm, 0, pcm.size(), 1300));
}

}  // namespace
}  // namespace mv::hidden
