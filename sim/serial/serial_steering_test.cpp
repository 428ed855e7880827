// The steering of the simulated machine, its WAV files and the counter
// check, without a kernel host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "platform/testing/test_root.h"
#include "sim/audio/wav_file.h"
#include "sim/serial/counter_check.h"
#include "sim/serial/serial_sim_driver.h"
#include "sim/serial/wav_file.h"

using namespace mv::sim::serial;

namespace {

// Each row gives a byte stream and the report expected of check_counter, which has to tell values
// missing from the count from bytes that were never part of it. The rows mix the two on purpose,
// since one stretch of a stream can hold both a loss and an intrusion.
TEST(CounterCheck, TellsGapsFromBytesThatDoNotBelong) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        // gaps counts the jumps forward and lost the counter values skipped in them; intrusions
        // counts the disturbed stretches and foreign the bytes in them that don't belong. In {1,
        // 2, 3, 7, 12, 13} the jumps skip 4 to 6 and 8 to 11, so there are 2 gaps and 3 + 4 = 7
        // lost.
        std::size_t gaps, lost, intrusions, foreign;
    };
    // The two rows from 0x89 show how a stray byte can look right. After 0x8A the count resumes at
    // 0x9A, so 0x8B to 0x99 are missing, 15 values. When one of the bytes between happens to be
    // 0x8B it is taken as the next in order, which leaves 14 lost and 2 foreign instead of 15 and
    // 3.
    const Case cases[] = {
        {counter_bytes(250, 20), 0, 0, 0, 0},                       // across the wrap
        {{1, 2, 3, 7, 8, 9}, 1, 3, 0, 0},                           // three lost
        {{1, 2, 3, 7, 12, 13}, 2, 7, 0, 0},                         // one byte between two losses
        {{1, 2, 3, 9, 5, 6}, 1, 1, 1, 1},                           // out of order between losses
        {{1, 2, 3, 0x10, 0xC8, 0x62, 7, 8}, 1, 3, 1, 3},            // a late answer
        {{0x89, 0x8A, 0x10, 0xC8, 0x00, 0x9A, 0x9B}, 1, 15, 1, 3},  // one in order by chance
        {{0x89, 0x8A, 0x10, 0x8B, 0x00, 0x9A, 0x9B}, 1, 14, 1, 2},  // one the next by chance
        {{1, 2, 0xFF, 0xFF, 0xFF, 3, 4}, 0, 0, 1, 3},               // silence put in
        {{1, 2, 2, 3}, 0, 0, 1, 1},                                 // a repeat
        {{5, 4, 3, 2}, 0, 0, 1, 3},                                 // backwards
    };
    for (const Case& c : cases) {
        // The rows carry no name, so the report's own text is printed with a failed count to show
        // which row it came from.
        CounterReport r = check_counter(c.bytes);
        EXPECT_EQ(r.gaps, c.gaps) << r.text();
        EXPECT_EQ(r.lost, c.lost) << r.text();
        EXPECT_EQ(r.intrusions, c.intrusions) << r.text();
        EXPECT_EQ(r.foreign, c.foreign) << r.text();
    }
}

// The RIFF size field stays 0 whatever the body holds, so the files below can be accepted only by
// a parser that doesn't hold this field against the real length.
std::vector<std::uint8_t> riff(std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Puts a chunk together from its id, size and data. The size comes from the caller and not from
// data.size(), so that a test can declare more than it supplies. The id must have at least four
// characters, of which four are copied, and odd data get no pad byte.
std::vector<std::uint8_t> chunk(const char* id, std::vector<std::uint8_t> data,
                                std::uint32_t size_field) {
    std::vector<std::uint8_t> c(id, id + 4);
    // The size goes in low byte first, as RIFF wants it: 4000 is 0xFA0 and becomes A0 0F 00 00.
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(size_field >> (8 * i)));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

// Builds a 16-byte format body. The channel count and the sample width are cut to their low byte,
// so both must stay below 256; the tag and the rate go in whole.
std::vector<std::uint8_t> format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits) {
    std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(tag),
                                   static_cast<std::uint8_t>(tag >> 8),
                                   static_cast<std::uint8_t>(channels), 0};
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
    // The byte rate stays 0 and the block size after it is 1 for every format, so the 16-bit case
    // parses only when the reader goes by the tag, channels, rate and width.
    for (int i = 0; i < 4; ++i) d.push_back(0);
    d.push_back(1);
    d.push_back(0);
    d.push_back(static_cast<std::uint8_t>(bits));
    d.push_back(0);
    return chunk("fmt ", d, 16);
}

TEST(WavFile, ReadsWhatItWritesAndRefusesWhatItCannotPlay) {
    mv::testing::ScopedTestRoot root;
    std::string path = root.path() + "/x.wav", error;
    // 0x7F and 0xFF are the two mu-law codes for zero, which a trip through linear samples would
    // merge; equality after reading back therefore needs the bytes kept as they are. Five bytes
    // are an odd count, so a pad byte must not come back as audio either.
    std::vector<std::uint8_t> audio = {0x7F, 0xFF, 0x00, 0x80, 0x12};
    ASSERT_TRUE(write_wav_mulaw(path, audio, &error));
    EXPECT_EQ(read_wav_mulaw(path, &error), audio);
    EXPECT_FALSE(read_wav_mulaw(root.path() + "/missing.wav", &error));

    auto pcm = format(1, 1, 8000, 16);
    // Read low byte first, these are the samples 0 and 32767. Mu-law codes zero as 0xFF and the
    // largest positive level as 0x80, which gives the two bytes expected below.
    auto pcm_data = chunk("data", {0x00, 0x00, 0xFF, 0x7F}, 4);
    std::vector<std::uint8_t> body = pcm;
    body.insert(body.end(), pcm_data.begin(), pcm_data.end());
    auto parsed = parse_wav_mulaw(riff(body), &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed, (std::vector<std::uint8_t>{0xFF, 0x80}));
    // A data chunk that says more than the file holds is cut to it.
    body = pcm;
    auto lying = chunk("data", {0x00, 0x00}, 4000);
    body.insert(body.end(), lying.begin(), lying.end());
    parsed = parse_wav_mulaw(riff(body), &error);
    ASSERT_TRUE(parsed);
    // The chunk claims 4000 bytes, or 2000 samples, but the two bytes really there make one 16-bit
    // sample.
    EXPECT_EQ(parsed->size(), 1u);
    struct Bad {
        std::vector<std::uint8_t> file;
    };
    // Adds the data chunk that was accepted above, so that a refusal can only come from the format
    // under test.
    auto with = [&](std::vector<std::uint8_t> fmt) {
        fmt.insert(fmt.end(), pcm_data.begin(), pcm_data.end());
        return riff(fmt);
    };
    // In order: a file cut off inside its header, one without chunks, data with no format before
    // it, then two channels, a rate of 44100 and tag 3, which is floating point.
    for (const auto& bad : {std::vector<std::uint8_t>{'R', 'I', 'F'}, riff({}), riff(pcm_data),
                            with(format(1, 2, 8000, 16)), with(format(1, 1, 44100, 16)),
                            with(format(3, 1, 8000, 32))})
        EXPECT_FALSE(parse_wav_mulaw(bad, &error));
}

// In real time a machine with nothing due has its pacer asleep; its time
// still follows the wall clock, for what reads it and for what waits on it.
TEST(SerialMachineClock, RealTimeFollowsTheWallClockWhileNothingIsDue) {
    // Taken before the machine exists, so that the measured span covers the machine's whole life;
    // started later, it could come out shorter than the machine's time and break the upper bound.
    const auto begun = std::chrono::steady_clock::now();
    SerialMachine m(nullptr, nullptr);
    constexpr MachineTime kTenMs = mv::dk::kMachineUnitsPerSecond / 100;
    m.advance(kTenMs);  // waits for the wall clock: the pacer has nothing to do
    // The machine's time is read before the wall clock is read again. The other way round, time
    // passing between the two readings could put the machine ahead.
    const MachineTime after = m.now();
    const auto real = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - begun);
    EXPECT_GE(after, kTenMs);
    // Never ahead of the wall clock (a microsecond's rounding allowed).
    EXPECT_LE(after, static_cast<MachineTime>(real.count() + 1) * mv::dk::kMachineUnitsPerSecond /
                         1000000);
}

// The tool's "serialsim" verbs on a machine.
auto steering(SerialMachine& m) {
    // The returned function holds the machine by reference, so it must not outlive it.
    return [&m](std::vector<std::string> args) {
        // steer_serial gets the command line with its verb in front, so {"ring"} is passed on as
        // {"serialsim", "ring"}.
        args.insert(args.begin(), "serialsim");
        return steer_serial(m, args);
    };
}

// Three kinds of refusal are told apart: a request that makes no sense, a port without the device
// it needs, and a sound file that can't be read. The order of the steps matters, because the
// adapter has to be in COM3 before the bad requests, or its absence could be what refuses them.
TEST(SerialSteering, RefusesWhatItCannotDoAndSaysWhy) {
    mv::testing::ScopedTestRoot root;
    SerialMachine m(nullptr, nullptr);
    m.set_clock(SerialMachine::Clock::Virtual);
    auto say = steering(m);
    EXPECT_EQ(say({"ring"}).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(say({"plug", "COM17"}).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(say({"plug", "COM3"}).error, 0u);
    // With no state after the port name the request only asks, and the answer is the port's
    // present state.
    EXPECT_EQ(say({"port", "COM3"}).text, "adapter");
    // Many rows miss a valid request by one detail: 256 is one more than a byte holds, "ABC" has
    // an odd number of hex digits, "109," ends in an empty entry and "12" is two keys where one is
    // wanted.
    for (const auto& bad :
         std::vector<std::vector<std::string>>{{"ring", "5,5"},
                                               {"ring", "100,100", "x"},
                                               {"key", "E"},
                                               {"key", "12"},
                                               {"event", "0xE1"},
                                               {"event", "1", "256"},
                                               {"long", "0x10"},
                                               {"long", "0xE1", "ABC"},
                                               {"fault", "sometimes"},
                                               {"fault", "junk", "0"},
                                               {"say", "tone", "0", "10"},
                                               {"cid-bytes", "zz"},
                                               {"headset", "maybe"},
                                               {"headset", "in", "3"},
                                               {"progress", "109,"},
                                               {"progress", "109,x"},
                                               {"identity", "caps", "zz"},
                                               {"identity", "model", "256"},
                                               {"identity", "serial", "1"},
                                               {"nosuch"},
                                               {"-p", "COM17", "flash"},
                                               {"port", "COM0", "bare"},
                                               {"port", "COM12", "toaster"},
                                               {"modem", "COM2", "wipe"},
                                               {"audio", "say", "both", "400", "10"},
                                               {"audio", "say", "line", "4000", "10"},
                                               {"audio", "say", "set", "400", "0"},
                                               {"audio", "say", "set", "400", "9", "1"},
                                               {"audio", "heard"},
                                               {"audio", "listen", "line"}})
        EXPECT_EQ(say(bad).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << bad[0];
    EXPECT_EQ(say({"say", "wav", "C:\\missing.wav"}).error, static_cast<DWORD>(ERROR_BAD_FORMAT));
    EXPECT_EQ(say({"audio", "say", "line", "C:\\missing.wav"}).error,
              static_cast<DWORD>(ERROR_BAD_FORMAT));
    // The same verb fails on COM1, which has no adapter, and works without -p, when the first port
    // with an adapter is taken, here COM3.
    EXPECT_EQ(say({"-p", "COM1", "flash"}).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(say({"flash"}).error, 0u);
    EXPECT_EQ(say({"unplug"}).error, 0u);
    // Unplugging takes away the adapter and leaves the port itself, so the state is "bare" and not
    // "empty".
    EXPECT_EQ(say({"port", "COM3"}).text, "bare");
    EXPECT_EQ(steer_machine(m, {"machine", "clock", "sometimes"}).error,
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(steer_machine(m, {"machine", "advance", "5"}).error, 0u);
}

// The line says a WAV file; the PC hears it as mu-law on the serial line;
// what the set heard comes back as a WAV dump (empty: the PC played nothing).
TEST(SerialSteering, TheSidesSayWavFilesAndTellWhatTheyHeard) {
    mv::testing::ScopedTestRoot root;
    SerialMachine m(nullptr, nullptr);
    m.set_clock(SerialMachine::Clock::Virtual);
    auto say = steering(m);
    ASSERT_EQ(say({"plug"}).error, 0u);
    const std::string wav = root.path() + "/line.wav";
    ASSERT_TRUE(mv::sim::audio::write_wav_file(wav, std::vector<std::int16_t>(400, 1234)));
    auto said = say({"audio", "say", "line", wav});
    EXPECT_EQ(said.error, 0u) << said.text;
    EXPECT_EQ(said.text, "said 400 samples");
    // 100 ms giving 800 samples means 8000 samples a second. The 50,50 after the length does not
    // add to it.
    EXPECT_EQ(say({"audio", "say", "set", "350+440", "100", "50,50"}).text, "said 800 samples");
    const std::string dump = root.path() + "/set.wav";
    auto heard = say({"audio", "heard", "set", dump});
    EXPECT_EQ(heard.error, 0u) << heard.text;
    EXPECT_EQ(heard.text, "samples=0 rms=0");
    // Having heard nothing still has to leave a readable file, one with no samples, and not a
    // missing or broken one.
    mv::sim::audio::WavRead back = mv::sim::audio::read_wav_file(dump);
    EXPECT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.samples.empty());
}

TEST(SerialSteering, TheCardsPortsHaveTheirOwnAddressesAndLinesAndShowWhenUsed) {
    mv::testing::ScopedTestRoot root;
    SerialMachine m(nullptr, nullptr);
    auto say = steering(m);
    // COM12 is absent from the description until a request gives it a state.
    EXPECT_EQ(m.describe_text().find("COM12"), std::string::npos);
    ASSERT_EQ(say({"port", "COM12", "modem"}).error, 0u);
    // Port names are taken in lower case too.
    ASSERT_EQ(say({"port", "com5", "bare"}).error, 0u);
    EXPECT_EQ(say({"port", "COM12"}).text, "modem");
    // A modem that was sent nothing answers with an empty text, while a port with no modem answers
    // with an error, so callers can tell the two apart.
    EXPECT_EQ(say({"modem", "COM12"}).text, "");
    EXPECT_EQ(say({"modem", "COM5"}).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    std::vector<std::string> described;
    for (const auto& c : m.describe(mv::dk::ConfigurationType::SerialController)) {
        char line[64];
        std::snprintf(line, sizeof line, "%s 0x%X %u", c.identifier.c_str(), c.port_base,
                      c.interrupt_level);
        described.push_back(line);
    }
    // The list goes by port number, though COM12 was set up before COM5. From COM5 on, each port
    // lies 8 addresses and one interrupt level further: COM12 is seven ports on, so 0x100 + 7 * 8
    // = 0x138 and 16 + 7 = 23.
    EXPECT_EQ(described,
              (std::vector<std::string>{"COM1 0x3F8 4", "COM5 0x100 16", "COM12 0x138 23"}));
    EXPECT_NE(m.describe_text().find("COM12 0x138 irq 23 modem"), std::string::npos);
    // A modem port made bare has no modem any more.
    ASSERT_EQ(say({"port", "COM12", "bare"}).error, 0u);
    EXPECT_EQ(say({"modem", "COM12"}).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

}  // namespace
