// The IP-telephony bridge in one process: its scratch storage, the IP-in mix,
// the open and write rules, and the audio that the phone streams' calls (the
// feed, the note of what is played, the drain) move through its rings.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/mm/mmddk.h"
#include "platform/mm/testing/pcm_format.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "wave/audio_conversion.h"
#include "wave/bridge_mix.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/scratch_ring.h"
#include "wave/stream_queue.h"

using namespace mv::wave;

namespace {

// The bridge's real storage size, so a count that holds here holds for its rings too: 42 blocks of
// 3072 bytes (129024) fit and 43 (132096) do not.
constexpr DWORD kCapacity = kScratchBytes;

// Takes the place of the two marks in the driver record, so the storage functions run without a
// record or a process attached. The view has to reach these two fields: the tests read low and
// high after each call to see what it changed.
struct Marks {
    DWORD low = 0;
    DWORD high = 0;
    ScratchMarks view() { return {low, high}; }
};

// At most four blocks are held, 1280 bytes, and once the first four are taken the storage is not
// empty again until the loop ends. The marks therefore cannot fall back to 0 on the way; 3200000
// bytes pass through, so they must go round the end many times.
TEST(ScratchRing, BuffersTakenAndGivenBackInOrderAreNeverRefused) {
    Marks m;
    std::vector<DWORD> held;
    for (int i = 0; i < 10000; ++i) {
        if (held.size() == 4) {
            scratch_release(m.view(), kCapacity, held.front(), 320);
            held.erase(held.begin());
        }
        DWORD start = 0;
        ASSERT_TRUE(scratch_take(m.view(), kCapacity, 320, &start)) << i;
        // A block is one contiguous run: it may not start near the end and continue at offset 0.
        ASSERT_LE(start + 320, kCapacity);
        held.push_back(start);
    }
    // The blocks still held go back oldest first, as a ring gives them up; with the last one both
    // marks return to 0.
    for (DWORD start : held) scratch_release(m.view(), kCapacity, start, 320);
    EXPECT_EQ(m.low, 0u);
    EXPECT_EQ(m.high, 0u);
}

// The sizes run from 1 byte to 65536, so blocks meet the end of the storage at changing offsets.
// The first eight add up to 126521 bytes and fit; the ninth, 7000 bytes, would make 133521 and is
// the first to be refused.
TEST(ScratchRing, BlocksNeverOverlapWhateverTheirSizes) {
    Marks m;
    struct Block {
        DWORD start, bytes;
    };
    std::vector<Block> held;
    // For each byte of the storage, the number of the block that holds it, or -1 when it is free.
    std::vector<int> owner(kCapacity, -1);
    const DWORD sizes[] = {320, 7000, 1, 40000, 999, 65536, 12345};
    for (int i = 0; i < 5000; ++i) {
        const DWORD bytes = sizes[i % 7];
        DWORD start = 0;
        // A refusal is answered by giving back the oldest block and asking again. Once nothing is
        // held, even 65536 bytes have to fit, so a refusal then means the marks no longer show an
        // empty storage.
        while (!scratch_take(m.view(), kCapacity, bytes, &start)) {
            ASSERT_FALSE(held.empty()) << "refused with nothing in use, " << bytes;
            // The bytes are marked free before the oldest block leaves the list, because its start
            // and length are read from there.
            for (DWORD k = 0; k < held.front().bytes; ++k) owner[held.front().start + k] = -1;
            scratch_release(m.view(), kCapacity, held.front().start, held.front().bytes);
            held.erase(held.begin());
        }
        // A byte that still has an owner here was handed out twice: two queued buffers would
        // overwrite each other's audio.
        for (DWORD k = 0; k < bytes; ++k) {
            ASSERT_EQ(owner[start + k], -1) << "block " << i << " overlaps another";
            owner[start + k] = i;
        }
        held.push_back({start, bytes});
    }
}

TEST(ScratchRing, WhatDoesNotFitIsRefusedAndLeavesTheMarks) {
    Marks m;
    DWORD start = 0;
    // 129 KB outstanding in blocks of 3 KB: the 43rd does not fit.
    for (int i = 0; i < 42; ++i) ASSERT_TRUE(scratch_take(m.view(), kCapacity, 3072, &start));
    // A copy of the marks, since the refused call below gets the live ones and must leave both as
    // they were.
    const Marks before = m;
    EXPECT_FALSE(scratch_take(m.view(), kCapacity, 3072, &start));
    EXPECT_EQ(m.low, before.low);
    EXPECT_EQ(m.high, before.high);
    // A block as large as the storage is refused even with nothing in use, so the largest possible
    // block is smaller than kCapacity.
    EXPECT_FALSE(scratch_take(Marks{}.view(), kCapacity, kCapacity, &start)) << "the whole ring";
    EXPECT_FALSE(scratch_take(Marks{}.view(), kCapacity, 0, &start)) << "nothing";
    // Marks in the shared record can hold anything another process wrote; a low mark beyond the
    // capacity must lead to a refusal, not to an offset computed from it.
    Marks bad{kCapacity + 5, 7};
    EXPECT_FALSE(scratch_take(bad.view(), kCapacity, 10, &start)) << "marks out of range";
}

// The marks go back to 0 and do not stay at 500, so the next block starts at the front again with
// the full length before it.
TEST(ScratchRing, GivingBackTheOnlyBlockEmptiesTheRing) {
    Marks m;
    DWORD a = 0, b = 0;
    ASSERT_TRUE(scratch_take(m.view(), kCapacity, 500, &a));
    scratch_release(m.view(), kCapacity, a, 500);
    EXPECT_EQ(m.low, 0u);
    EXPECT_EQ(m.high, 0u);
    // A block not in use changes nothing.
    ASSERT_TRUE(scratch_take(m.view(), kCapacity, 500, &b));
    // The block in use covers offsets 0 to 499. The first call names a range outside it, the
    // second one that would run past the end; neither may move the high mark.
    scratch_release(m.view(), kCapacity, 9000, 10);
    scratch_release(m.view(), kCapacity, kCapacity - 1, 10);
    EXPECT_EQ(m.high, 500u);
    EXPECT_TRUE(scratch_in_use(m.view(), kCapacity, b, 500));
    // Emptying needs no list of blocks: the same offset and length that counted as in use a moment
    // ago no longer do.
    scratch_empty(m.view());
    EXPECT_FALSE(scratch_in_use(m.view(), kCapacity, b, 500));
}

// The mix is a + b - 128, held to 0..255: 100 and 100 give 72, 200 and 200 give 272 and so 255, 10
// and 20 give -98 and so 0. A plain average would halve a voice whenever the other side is silent.
TEST(BridgeMix, SamplesAddAboutSilenceAndClip) {
    struct Case {
        std::uint8_t a, b, mix;
    } cases[] = {
        {128, 128, 128},                  // two silences
        {100, 128, 100},                  // one side silent: the other as it is
        {128, 200, 200}, {100, 100, 72},  // quiet negative stretches stay negative
        {200, 200, 255},                  // clipped high
        {10, 20, 0},                      // clipped low
        {0, 255, 127},   {255, 255, 255}, {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mix_sample(c.a, c.b), c.mix) << int{c.a} << " + " << int{c.b};
    std::uint8_t pcm[2];
    const std::uint8_t mulaw[2] = {0xFF, 0x00};
    mulaw_to_pcm8(pcm, mulaw, 2);
    EXPECT_EQ(pcm[0], 128) << "mu-law silence";
    // The magnitude is shifted, not the signed value: 32124 >> 8 is 125, which gives 3. Shifting
    // -32124 itself would round the other way and give 2.
    EXPECT_EQ(pcm[1], 128 - (32124 >> 8)) << "the loudest negative code";
}

// A function callback that keeps what it is told.
struct Heard {
    // Guards the messages, which the bridge's thread may add while the test counts them.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<UINT, DWORD_PTR>> messages;
    // Counts under the lock, so it can be polled while callbacks still arrive.
    std::size_t count(UINT message) {
        std::lock_guard lock(m);
        std::size_t n = 0;
        for (const auto& [msg, p] : messages) n += msg == message;
        return n;
    }
};
// Global because the callback is a plain function and the opens below pass no instance data by
// which it could find a test's own object.
Heard g_heard;

// Has the signature of a driver's function callback. Only the message and its first parameter are
// kept; for the buffer messages that parameter is the header.
void hear(HDRVR, UINT msg, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
    std::lock_guard lock(g_heard.m);
    g_heard.messages.emplace_back(msg, param1);
    g_heard.cv.notify_all();
}

WAVEFORMATEX pcm(WORD bits, WORD channels = 1, DWORD rate = 8000) {
    return mv::testing::pcm_format(channels, rate, bits);
}

struct Bridged : ::testing::Test {
    mv::testing::ScopedTestRoot root;
    // Stays 0 until SetUp has made the window, so TearDown can run after a SetUp that stopped
    // early.
    HWND hidden = 0;

    void SetUp() override {
        // Comes first: the record used below and in every test belongs to the attached process.
        ASSERT_TRUE(attach_process(0));
        {
            std::lock_guard lock(g_heard.m);
            // The list outlives a test, so without this the counts that heard() waits for would
            // include messages of the test before.
            g_heard.messages.clear();
        }
        WNDCLASS c{};
        c.lpfnWndProc = DefWindowProc;
        c.lpszClassName = "BridgeTestHidden";
        RegisterClass(&c);
        hidden = CreateWindow("BridgeTestHidden", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        record().hidden_window = hidden;
    }
    void TearDown() override {
        // Detaching comes before the window goes, so the record's window handle is still valid
        // while the bridge stream is released.
        detach_process();
        if (hidden) DestroyWindow(hidden);
    }

    // The phone stream slot 0 of a direction as an open stream of this
    // process holds it.
    void phone_open(Direction d, const WAVEFORMATEX& f) {
        // Writes the slot directly, with no device and no phone client. The bridge looks at this
        // slot for an open PCM stream at 8000 Hz with block align 1 or 2, and the owner is this
        // running process, so the slot does not look abandoned.
        StreamSlot& s = d == Direction::Out ? record().wave_out[0] : record().wave_in[0];
        s.in_use = 1;
        s.owner_pid = own_pid();
        s.owner_start = own_start();
        s.format_tag = f.wFormatTag;
        s.sample_rate = f.nSamplesPerSec;
        s.block_align = f.nBlockAlign;
        s.channels = f.nChannels;
    }

    // Sends the open as the system's wave layer would: the instance argument is the address where
    // the driver may put its instance, and the callback's type sits in the high word of the flags.
    // The descriptor and the format need to live only for the call.
    DWORD open_out(const WAVEFORMATEX& f, DWORD flags = 0) {
        WAVEOPENDESC desc{};
        desc.lpFormat = &f;
        desc.dwCallback = reinterpret_cast<DWORD_PTR>(&hear);
        DWORD_PTR instance = 99;
        return ip_wave_out_message(WODM_OPEN, reinterpret_cast<DWORD_PTR>(&instance),
                                   reinterpret_cast<DWORD_PTR>(&desc),
                                   flags | (DCB_FUNCTION << 16));
    }
    DWORD open_in(const WAVEFORMATEX& f, DWORD flags = 0) {
        WAVEOPENDESC desc{};
        desc.lpFormat = &f;
        desc.dwCallback = reinterpret_cast<DWORD_PTR>(&hear);
        DWORD_PTR instance = 99;
        return ip_wave_in_message(WIDM_OPEN, reinterpret_cast<DWORD_PTR>(&instance),
                                  reinterpret_cast<DWORD_PTR>(&desc), flags | (DCB_FUNCTION << 16));
    }
    static DWORD write(WAVEHDR& h) {
        // Stands in for the prepare call. The flag is added to the others, so loop marks set by
        // the test stay.
        h.dwFlags |= WHDR_PREPARED;
        return ip_wave_out_message(WODM_WRITE, 0, reinterpret_cast<DWORD_PTR>(&h), sizeof h);
    }
    static DWORD add(WAVEHDR& h) {
        h.dwFlags |= WHDR_PREPARED;
        return ip_wave_in_message(WIDM_ADDBUFFER, 0, reinterpret_cast<DWORD_PTR>(&h), sizeof h);
    }
    // Waits until the message has come at least n times since SetUp. The count is cumulative, so a
    // test that waits for a second buffer asks for 2, not for 1 again.
    static bool heard(UINT message, std::size_t n) {
        return mv::testing::wait_until([&] { return g_heard.count(message) >= n; }, 10000);
    }
};

// The order of the steps matters: each refusal is tried in a state where only the rule under test
// can cause it, from no phone stream at all to a bridge that has been closed.
TEST_F(Bridged, OpenAndWriteRules) {
    const WAVEFORMATEX pcm16 = pcm(16), pcm8 = pcm(8);
    // No phone wave-in stream yet.
    EXPECT_EQ(open_out(pcm16), MMSYSERR_NOTENABLED);
    // The phone's wave-in slot alone is enough for IP-out; IP-in mixes both directions and still
    // has to refuse.
    phone_open(Direction::In, pcm16);
    EXPECT_EQ(open_in(pcm8), MMSYSERR_NOTENABLED) << "IP-in needs phone wave-out too";
    phone_open(Direction::Out, pcm16);

    struct Case {
        const char* what;
        bool out;
        WAVEFORMATEX format;
        DWORD flags;
        DWORD result;
    } formats[] = {
        {"IP-in 16-bit", false, pcm16, 0, WAVERR_BADFORMAT},
        {"IP-out stereo", true, pcm(16, 2), 0, WAVERR_BADFORMAT},
        {"IP-out 11025 Hz", true, pcm(16, 1, 11025), 0, WAVERR_BADFORMAT},
        {"IP-out query", true, pcm8, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
        {"IP-in query", false, pcm8, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
    };
    // Both phone slots are ready now, so the results depend on the format and the query flag
    // alone.
    for (const Case& c : formats)
        EXPECT_EQ(c.out ? open_out(c.format, c.flags) : open_in(c.format, c.flags), c.result)
            << c.what;
    EXPECT_EQ(record().ip_out.open, 0) << "a query opens nothing";

    ASSERT_EQ(open_out(pcm16), MMSYSERR_NOERROR);
    EXPECT_TRUE(heard(WOM_OPEN, 1));
    EXPECT_EQ(record().ip_out.paused, 1u) << "IP-out starts paused";
    EXPECT_EQ(open_out(pcm16), MMSYSERR_ALLOCATED) << "a second open";
    EXPECT_EQ(open_in(pcm8), MMSYSERR_NOTENABLED) << "IP-in while IP-out is open";

    std::vector<std::int16_t> samples(160, 1000);
    WAVEHDR looped{};
    looped.lpData = reinterpret_cast<LPSTR>(samples.data());
    looped.dwBufferLength = 320;
    // Both marks on one header make this buffer a complete loop by itself.
    looped.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    looped.dwLoops = 3;
    EXPECT_EQ(write(looped), MMSYSERR_NOERROR);
    WAVEHDR more = looped;
    // The copy was made after the first write and carries its queue flag. Clearing the flags makes
    // the loop the only reason left for the refusal.
    more.dwFlags = 0;
    EXPECT_EQ(write(more), MMSYSERR_NOMEM) << "a write during a loop";
    EXPECT_EQ(write(looped), WAVERR_STILLPLAYING) << "queued already";
    WAVEHDR unprepared{};
    // Sent directly, because write() would add the prepared flag.
    EXPECT_EQ(ip_wave_out_message(WODM_WRITE, 0, reinterpret_cast<DWORD_PTR>(&unprepared), 0),
              WAVERR_UNPREPARED);
    EXPECT_EQ(ip_wave_out_message(WODM_WRITE, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), WAVERR_STILLPLAYING) << "entries in use";
    // A reset is the way out for a paused stream with a buffer queued: it empties the ring, and
    // only then does the close succeed.
    EXPECT_EQ(ip_wave_out_message(WODM_RESET, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(looped.dwFlags & WHDR_DONE) << "the reset gives the buffer back";
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(heard(WOM_CLOSE, 1));
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_ERROR) << "already closed";
    EXPECT_EQ(write(more), MMSYSERR_INVALHANDLE) << "closed";
}

// Each buffer is 160 samples, so 320 bytes from the application become 160 mu-law bytes. The reads
// here are the phone side's calls, made by hand.
TEST_F(Bridged, IpOutTakesThePlaceOfTheFrontOfEachPhoneReadAfterTheRestart) {
    phone_open(Direction::In, pcm(16));
    ASSERT_EQ(open_out(pcm(16)), MMSYSERR_NOERROR);
    std::vector<std::int16_t> tone(160);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(i % 8 < 4 ? 8000 : -8000);
    // Sized once and not grown afterwards: the queue keeps the headers' addresses until the
    // buffers are done.
    std::vector<WAVEHDR> headers(4);
    for (WAVEHDR& h : headers) {
        h.lpData = reinterpret_cast<LPSTR>(tone.data());
        h.dwBufferLength = 320;
        ASSERT_EQ(write(h), MMSYSERR_NOERROR);
    }
    // 16-bit PCM goes to the line negated, as every stream's does.
    std::vector<std::uint8_t> expected(160);
    for (std::size_t i = 0; i < tone.size(); ++i)
        expected[i] = encode_sample(static_cast<std::int16_t>(-tone[i]));

    // Paused: the line's audio stays.
    std::vector<std::uint8_t> read(800, 0x55);
    // The playing check belongs to the caller, so the test makes it as a phone stream would; the
    // fill value 0x55 stands for the line's audio.
    if (ip_out_playing()) ip_take_outgoing(read.data(), 800);
    EXPECT_EQ(read, std::vector<std::uint8_t>(800, 0x55));

    ASSERT_EQ(ip_wave_out_message(WODM_RESTART, 0, 0, 0), MMSYSERR_NOERROR);
    ASSERT_TRUE(ip_out_playing());
    // A read of 100 bytes takes 100 of the first buffer, the next one the
    // other 60 and keeps the line for the rest.
    std::vector<std::uint8_t> small(100, 0x55);
    ip_take_outgoing(small.data(), 100);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), expected.begin()));
    // One read takes from one buffer only. The first buffer's last 60 bytes go in front and the
    // second buffer is not begun, although 740 bytes of room remain.
    ip_take_outgoing(read.data(), 800);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 60, expected.begin() + 100));
    EXPECT_TRUE(std::all_of(read.begin() + 60, read.end(), [](auto b) { return b == 0x55; }));
    // The thread gives each finished buffer back; a drain meanwhile meets the
    // finished entry and keeps the line.
    for (int i = 1; i < 4; ++i) {
        // The finished entry stays at the read index until the thread takes it out, and a read
        // before that would find nothing to play. Waiting for the i-th WOM_DONE makes sure the
        // next buffer is at the front.
        ASSERT_TRUE(heard(WOM_DONE, static_cast<std::size_t>(i))) << i;
        std::fill(read.begin(), read.end(), 0x55);
        ip_take_outgoing(read.data(), 800);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read.begin())) << i;
    }
    ASSERT_TRUE(heard(WOM_DONE, 4));
    MMTIME t{};
    ASSERT_EQ(ip_wave_out_message(WODM_GETPOS, 0, reinterpret_cast<DWORD_PTR>(&t), sizeof t), 0u);
    // The position counts the application's bytes, 1280, not the 640 mu-law bytes that went to the
    // line.
    EXPECT_EQ(t.u.cb, 4u * 320);
    EXPECT_EQ(record().scratch_low, 0u);
    EXPECT_EQ(record().scratch_high, 0u) << "every block given back";
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_NOERROR);
}

// The buffer holds 300 bytes and the line delivers 200 at a time, so it ends in the middle of the
// second read. The two square waves have different periods, which gives sums of equal and of
// opposite sign.
TEST_F(Bridged, IpInRecordsTheClampedMixOfTheLineAndWhatIsPlayed) {
    phone_open(Direction::In, pcm(16));
    phone_open(Direction::Out, pcm(16));
    ASSERT_EQ(open_in(pcm(8)), MMSYSERR_NOERROR);
    std::vector<char> buffer(300, 0);
    WAVEHDR h{};
    h.lpData = buffer.data();
    h.dwBufferLength = 300;
    ASSERT_EQ(add(h), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> line(200), played(200);
    for (std::size_t i = 0; i < 200; ++i) {
        line[i] = encode_sample(static_cast<std::int16_t>(i % 16 < 8 ? 6000 : -6000));
        played[i] = encode_sample(static_cast<std::int16_t>(i % 8 < 4 ? 12000 : -12000));
    }
    // Stopped: nothing goes in.
    if (ip_in_started()) ip_phone_in(line.data(), 200);
    ASSERT_EQ(ip_wave_in_message(WIDM_START, 0, 0, 0), MMSYSERR_NOERROR);
    // What is played has to be noted before the line read it is mixed into. That read uses it up,
    // so the second one finds no played audio and is stored as the line alone.
    ip_phone_out(played.data(), 200);
    ip_phone_in(line.data(), 200);  // mixed with what was played
    ip_phone_in(line.data(), 200);  // the line alone: its room ends after 100
    ASSERT_TRUE(heard(WIM_DATA, 1));
    EXPECT_EQ(h.dwBytesRecorded, 300u);
    for (std::size_t i = 0; i < 300; ++i) {
        const std::uint8_t l = decode_sample8(line[i % 200]);
        // Bytes 0 to 199 are the mix; bytes 200 to 299 are the first 100 of the line again, since
        // both reads pass the same data.
        const std::uint8_t expect = i < 200 ? mix_sample(l, decode_sample8(played[i])) : l;
        ASSERT_EQ(static_cast<std::uint8_t>(buffer[i]), expect) << i;
    }
    // A buffer the caller cannot write is refused.
    WAVEHDR bad{};
    // A string literal lies in memory that cannot be written, so the recording could not be copied
    // into it later; the buffer is refused when it is added.
    bad.lpData = reinterpret_cast<LPSTR>(const_cast<char*>("constant"));
    bad.dwBufferLength = 8;
    EXPECT_EQ(add(bad), MMSYSERR_NOMEM);
    EXPECT_EQ(ip_wave_in_message(WIDM_CLOSE, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(heard(WIM_CLOSE, 1));
}

TEST_F(Bridged, ALoopedIpOutBufferPlaysItsLoopsUnlessTheLoopIsBroken) {
    phone_open(Direction::In, pcm(16));
    ASSERT_EQ(open_out(pcm(8)), MMSYSERR_NOERROR);
    ASSERT_EQ(ip_wave_out_message(WODM_RESTART, 0, 0, 0), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> data(50);
    // The values 100 to 149 lie on both sides of the 8-bit silence, 128. Unlike 16-bit samples
    // these are not negated: 100 becomes -28 * 256 = -7168 before it is encoded.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(100 + i);
    std::vector<std::uint8_t> expected(50);
    for (std::size_t i = 0; i < data.size(); ++i)
        expected[i] = encode_sample(static_cast<std::int16_t>((data[i] - 128) * 256));
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = 50;
    h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    h.dwLoops = 3;
    ASSERT_EQ(write(h), MMSYSERR_NOERROR);
    // Each read of 80 takes the 50 bytes once: three times, then nothing.
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<std::uint8_t> read(80, 0x55);
        ip_take_outgoing(read.data(), 80);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read.begin())) << pass;
        EXPECT_TRUE(std::all_of(read.begin() + 50, read.end(), [](auto b) { return b == 0x55; }));
    }
    ASSERT_TRUE(heard(WOM_DONE, 1));
    EXPECT_EQ(record().ip_out.stream.loop_count, 0u);

    // A broken loop plays the buffer to its end once more.
    h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    // Far more loops than the two reads below can use up, so the second WOM_DONE can come only
    // from the break.
    h.dwLoops = 100;
    ASSERT_EQ(write(h), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> read(80, 0x55);
    ip_take_outgoing(read.data(), 80);
    ASSERT_EQ(ip_wave_out_message(WODM_BREAKLOOP, 0, 0, 0), MMSYSERR_NOERROR);
    ip_take_outgoing(read.data(), 80);
    ASSERT_TRUE(heard(WOM_DONE, 2));
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_NOERROR);
}

TEST_F(Bridged, AnIpInResetGivesBackWhatTheBuffersHold) {
    phone_open(Direction::In, pcm(16));
    phone_open(Direction::Out, pcm(16));
    ASSERT_EQ(open_in(pcm(8)), MMSYSERR_NOERROR);
    ASSERT_EQ(ip_wave_in_message(WIDM_START, 0, 0, 0), MMSYSERR_NOERROR);
    std::vector<char> first(500, 1), second(500, 1);
    WAVEHDR a{}, b{};
    a.lpData = first.data();
    a.dwBufferLength = 500;
    b.lpData = second.data();
    b.dwBufferLength = 500;
    ASSERT_EQ(add(a), MMSYSERR_NOERROR);
    ASSERT_EQ(add(b), MMSYSERR_NOERROR);
    const std::vector<std::uint8_t> line(120, 0xFF);  // silence: 128 each
    // Goes into the first buffer only: 120 of its 500 bytes are filled. With nothing played the
    // mix is 128 + 128 - 128, silence again.
    ip_phone_in(line.data(), 120);
    ASSERT_EQ(ip_wave_in_message(WIDM_RESET, 0, 0, 0), MMSYSERR_NOERROR);
    // Both buffers come back, the partly filled one with its 120 bytes and the untouched one with
    // a count of 0.
    EXPECT_TRUE(heard(WIM_DATA, 2));
    EXPECT_EQ(a.dwBytesRecorded, 120u);
    EXPECT_TRUE(std::all_of(first.begin(), first.begin() + 120,
                            [](char c) { return static_cast<std::uint8_t>(c) == 128; }));
    EXPECT_EQ(b.dwBytesRecorded, 0u);
    EXPECT_TRUE(b.dwFlags & WHDR_DONE);
    EXPECT_EQ(record().ip_in.stopped, 1u) << "a reset stops IP-in";
    EXPECT_EQ(record().scratch_high, 0u);
    EXPECT_EQ(ip_wave_in_message(WIDM_CLOSE, 0, 0, 0), MMSYSERR_NOERROR);
}

TEST_F(Bridged, AReinitialisedPhoneSideGivesTheQueuedBuffersBackAndClosesTheBridge) {
    phone_open(Direction::In, pcm(16));
    ASSERT_EQ(open_out(pcm(8)), MMSYSERR_NOERROR);
    std::vector<char> data(400, 0);
    WAVEHDR h{};
    h.lpData = data.data();
    h.dwBufferLength = 400;
    ASSERT_EQ(write(h), MMSYSERR_NOERROR);
    // Only marks the streams closed; the bridge thread of this process does the rest. The stream
    // was never restarted, so the buffer comes back unplayed.
    ip_mark_closed();
    EXPECT_TRUE(heard(WOM_DONE, 1));
    // The slot is freed after the buffers are given back, so WOM_DONE alone does not show that the
    // stream has ended.
    EXPECT_TRUE(mv::testing::wait_until([] { return record().ip_out.stream.in_use == 0; }, 10000));
    EXPECT_TRUE(h.dwFlags & WHDR_DONE);
    EXPECT_FALSE(h.dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_ERROR) << "closed already";
    // Succeeds only if the thread left the slot and the ring free for a new claim.
    EXPECT_EQ(open_out(pcm(8)), MMSYSERR_NOERROR) << "and open again";
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_NOERROR);
}

TEST_F(Bridged, MessageHundredResetAndCloseLeaveTheScratchStorageEmpty) {
    phone_open(Direction::In, pcm(16));
    ASSERT_EQ(open_out(pcm(8)), MMSYSERR_NOERROR);
    std::vector<char> data(3072, 0);
    // Each entry needs its own header for its queue flags, while the audio behind them can be the
    // same. At 8 bits a sample becomes one mu-law byte, so each takes 3072 bytes of the storage:
    // 42 fit and the 43rd is refused.
    std::vector<WAVEHDR> headers(43);
    DWORD refused = 0;
    for (WAVEHDR& h : headers) {
        h.lpData = data.data();
        h.dwBufferLength = 3072;
        if (write(h) != MMSYSERR_NOERROR) ++refused;
    }
    EXPECT_EQ(refused, 1u) << "129 KB do not fit";
    EXPECT_EQ(ip_wave_out_message(WODM_RESET, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(record().scratch_high, 0u);
    // The header was given back by the reset; its flags are cleared before it is queued again.
    headers[0].dwFlags = 0;
    ASSERT_EQ(write(headers[0]), MMSYSERR_NOERROR);
    EXPECT_NE(record().scratch_high, 0u);
    // The storage is emptied while a buffer is still queued. The reset and the close after it must
    // cope with an entry whose block is already gone.
    EXPECT_EQ(ip_wave_out_message(100, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(record().scratch_high, 0u);
    EXPECT_EQ(ip_wave_out_message(WODM_RESET, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(ip_wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(record().scratch_low, 0u);
    EXPECT_EQ(record().scratch_high, 0u);
}

TEST_F(Bridged, CapabilitiesNameTheBridge) {
    WAVEOUTCAPSW out{};
    ASSERT_EQ(
        ip_wave_out_message(WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&out), sizeof out), 0u);
    EXPECT_EQ(out.wPid, 6);
    EXPECT_EQ(out.dwFormats, 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.szPname)),
              u"IP-Telephony (Not active)");
    WAVEINCAPSW in{};
    // The size limits what is copied. Eight bytes cover the two ids and the driver version, so
    // wPid is filled and the name behind them keeps its zeros.
    ASSERT_EQ(ip_wave_in_message(WIDM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&in), 8), 0u);
    EXPECT_EQ(in.wPid, 7) << "the first 8 bytes only";
    EXPECT_EQ(in.szPname[0], 0);
    EXPECT_EQ(ip_wave_out_message(WODM_GETNUMDEVS, 0, 0, 0), 2u);
    EXPECT_EQ(ip_wave_in_message(999, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
}

}  // namespace
