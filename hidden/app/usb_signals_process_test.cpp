// The hidden application's caller-ID and message-waiting requests end to
// end: a client's command block reaches PvHide32, which hands the request
// record to the USB library; the simulated adapter's telephone set hears
// the signal, which Debian's spandsp decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_event_codes.h"
#include "common/event_client.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/debug_log_text.h"
#include "hidden/testing/wav_test_files.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/spandsp_oracle.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/testing/usb_session.h"

namespace mv::hidden {
namespace {

using sim::usb::testing::UsbSession;
using testing::debug_log_text;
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

// Tone monitoring and generation through the USB library: a client's items
// reach PvHide32, which hands them to the library; the line's audio is
// watched by the adapter's detection and its reports come back to the client
// as events, and the generated tones are heard at the set.
class HubTones : public HubCallerIdToTheSet {
  protected:
    // One report of the tone monitor: tone id and the client's value.
    using Report = std::pair<std::uint32_t, std::uint32_t>;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HubCallerIdToTheSet::SetUp());
        ASSERT_EQ(pstn_.attach(), 0u);
        reading_ = true;
        reader_ = std::thread([this] {
            std::uint8_t data[kEventDataSize];
            while (reading_) {
                pstn_.wait(20);
                const ClientEvent e = pstn_.read(data, sizeof data);
                if (e.kind != record_kind::kEvent || e.code != device_event::kToneMonitorReport ||
                    e.length < 12)
                    continue;
                const std::vector<std::uint8_t> block(data, data + 12);
                std::lock_guard lock(mutex_);
                reports_.push_back({testing::dword_at(block, 0), testing::dword_at(block, 4)});
            }
        });
    }
    void TearDown() override {
        reading_ = false;
        if (reader_.joinable()) reader_.join();
        pstn_.detach();
    }

    // One item of the tone monitor (little-endian 32-bit fields).
    struct Watch {
        std::uint32_t id, app, ms, f1, f2, f3;
    };
    // One item of the generator: off time 0 is continuous.
    struct Tone {
        std::uint16_t hz, volume;
        std::uint32_t on_ms;
        std::int32_t off_ms;
    };
    static_assert(sizeof(Watch) == 24 && sizeof(Tone) == 12);

    template <class Item>
    LRESULT items(DWORD command, const std::vector<Item>& list) {
        const DWORD bytes = static_cast<DWORD>(list.size() * sizeof(Item));
        const CommandBlock b =
            make_command_block(request_class::kCommand, command, bytes, list.data(), bytes);
        COPYDATASTRUCT cds{hidden_channel::kKindPstnRequest, sizeof b,
                           const_cast<CommandBlock*>(&b)};
        return SendMessage(window_, WM_COPYDATA, window_, reinterpret_cast<LPARAM>(&cds));
    }

    bool reported(const Report& r) {
        return mv::testing::wait_until([&] {
            std::lock_guard lock(mutex_);
            return std::find(reports_.begin(), reports_.end(), r) != reports_.end();
        });
    }
    std::vector<Report> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    EventClient pstn_{EventChannel::Pstn};
    std::thread reader_;
    std::atomic<bool> reading_{false};
    std::mutex mutex_;
    std::vector<Report> reports_;
};

// The line says a tone as long as the watched time: once it has ended the
// client is told the item's id and value; a tone of another frequency said
// before it is not reported. The thresholds come from the settings and reach
// the library (the next request reads them back as the values in force).
TEST_F(HubTones, AToneSaidOnTheLineIsReportedToTheClientWithBothThresholdsSet) {
    write_setting(Setting::ThresholdSilenceMonitoring, 2000);
    write_setting(Setting::ThresholdToneMonitoring, 3000);
    ASSERT_EQ(request(request_class::kCommand, 140, 31), 0);
    const std::vector<Watch> watch = {{7, 0x1234, 640, 1000, 0, 0}};
    EXPECT_EQ(items(client_command::kMonitorTones, watch), 0);
    const std::string log = debug_log_text();
    EXPECT_NE(log.find(" ****** DoMonitorTones, size=24 ******"), std::string::npos) << log;
    EXPECT_NE(log.find(" ID=00000007, App=00001234, Time=640"), std::string::npos) << log;
    EXPECT_NE(log.find(" *** Set slience threshold to 2000 (was "), std::string::npos) << log;
    EXPECT_NE(log.find(" *** Set tone threshold to 3000 (was "), std::string::npos) << log;

    std::vector<std::int16_t> line = mv::testing::spandsp_tones(1500, 0, -13, 640, 0, 640);
    const auto quiet = mv::testing::silence(400);
    const auto tone = mv::testing::spandsp_tones(1000, 0, -13, 640, 0, 640);
    line.insert(line.end(), quiet.begin(), quiet.end());
    line.insert(line.end(), tone.begin(), tone.end());
    line.insert(line.end(), quiet.begin(), quiet.end());
    ASSERT_TRUE(session_.device().say(true, line));
    ASSERT_TRUE(reported({7, 0x1234})) << debug_log_text();
    EXPECT_EQ(reports(), (std::vector<Report>{{7, 0x1234}}));

    EXPECT_EQ(items(client_command::kMonitorTones, watch), 0);
    const std::string again = debug_log_text();
    EXPECT_NE(again.find(" *** Set slience threshold to 2000 (was 2000) ***"), std::string::npos)
        << again;
    EXPECT_NE(again.find(" *** Set tone threshold to 3000 (was 3000) ***"), std::string::npos)
        << again;
}

// An item without frequencies watches for silence: the line quiet for its
// time is reported, over the silence threshold of the settings.
TEST_F(HubTones, SilenceOnTheLineIsReportedForAnItemWithoutFrequencies) {
    write_setting(Setting::ThresholdSilenceMonitoring, 1200);
    ASSERT_EQ(request(request_class::kCommand, 140, 31), 0);
    EXPECT_EQ(items(client_command::kMonitorTones, std::vector<Watch>{{3, 9, 320, 0, 0, 0}}), 0);
    EXPECT_TRUE(reported({3, 9})) << debug_log_text();
}

// The generator's tone is heard at the set until the request without items
// stops it (command 124): a tone started later follows a silence. The time
// between them is counted by the adapter itself, in silence reports of the
// quiet line; the set's audio is not taken meanwhile, so what it heard is one
// timeline with that silence in it.
TEST_F(HubTones, AGeneratedToneIsHeardAtTheSetUntilARequestWithoutItemsStopsIt) {
    ASSERT_EQ(request(request_class::kCommand, 140, 31), 0);
    EXPECT_EQ(items(client_command::kMonitorTones, std::vector<Watch>{{5, 5, 320, 0, 0, 0}}), 0);
    EXPECT_EQ(items(client_command::kGenerateTones, std::vector<Tone>{{1000, 20000, 1000, 0}}), 0);
    std::vector<std::int16_t> heard;
    auto take = [&] {
        const auto more = session_.device().heard(false);
        heard.insert(heard.end(), more.begin(), more.end());
    };
    ASSERT_TRUE(mv::testing::wait_until([&] {
        take();
        return heard.size() >= 4000;
    })) << heard.size();
    EXPECT_GT(mv::testing::spandsp_power(heard, 0, 4000, 1000),
              100 * mv::testing::spandsp_power(heard, 0, 4000, 1500));

    EXPECT_EQ(items(client_command::kGenerateTones, std::vector<Tone>{}), 0);
    EXPECT_NE(debug_log_text().find(" ****** DoGenerateTones, size=0 ******"), std::string::npos);
    const std::size_t stopped = heard.size();
    const std::size_t before = reports().size();
    ASSERT_TRUE(mv::testing::wait_until([&] { return reports().size() >= before + 4; }));

    EXPECT_EQ(items(client_command::kGenerateTones, std::vector<Tone>{{1500, 20000, 1000, 0}}), 0);
    ASSERT_TRUE(mv::testing::wait_until([&] {
        take();
        return heard.size() >= stopped + 8000 + 4000;
    })) << heard.size();
    EXPECT_EQ(items(client_command::kGenerateTones, std::vector<Tone>{}), 0);
    // The first tone's last buffers, then a silence of at least 20 ms (the
    // reports stand for more than a second of it), then the second tone
    // alone. A tone that went on would have run into the second one.
    std::size_t start = stopped, end = stopped;
    while (end < heard.size() && end - start < 160) {
        if (heard[end++] != 0) start = end;
    }
    while (end < heard.size() && heard[end] == 0) ++end;
    ASSERT_GE(end, start + 160) << "no 20 ms of silence between the two tones";
    const std::size_t n = std::min<std::size_t>(heard.size() - end, 8000);
    EXPECT_GT(mv::testing::spandsp_power(heard, end, n, 1500),
              100 * mv::testing::spandsp_power(heard, end, n, 1000));
}

}  // namespace
}  // namespace mv::hidden
