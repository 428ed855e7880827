/*
 * Exercises the adapter model, the ring cadence, the caller-id message, the device names and the
 * audio buffers directly, with no host, device object or clock thread. Calls that change the model
 * return the input reports to be sent, so the tests compare those with input_report(). In the
 * other direction they feed in 65-byte output reports and read the effect back through outputs(),
 * identity() and received(). Time is passed in as milliseconds or as 20 ms audio steps, so nothing
 * here waits. The tests build their own objects and share no state.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim/usb/audio_model.h"
#include "sim/usb/caller_id_message.h"
#include "sim/usb/ring_cadence.h"
#include "sim/usb/usb_adapter_model.h"
#include "sim/usb/usb_device_names.h"

using namespace mv::sim::usb;

namespace {

// Gives a fresh model, so a test starts from the idle state. The tests rely on product 5 having a
// second telephone and two chips, and on product 6 having neither.
UsbAdapterModel model(std::uint16_t pid = 5) {
    return UsbAdapterModel(UsbIdentity::for_product(pid, "MV05-000001"));
}

// A serial-number report: "KDX!", 0x10, then the serial's bytes.
Report serial_report(const std::string& serial) {
    // Zero filling matters: byte 0 stays the report id 0, and a serial shorter than 24 bytes is
    // ended by the zeros after it.
    Report r{};
    const char header[] = "KDX!";
    // The array holds five characters with its terminator. Copying four puts them in bytes 1 to 4
    // and leaves byte 5 for the marker.
    std::copy(header, header + 4, r.begin() + 1);
    r[5] = 0x10;
    // There is no length check, so the serial must fit in the 59 bytes from byte 6 to byte 64.
    std::copy(serial.begin(), serial.end(), r.begin() + 6);
    return r;
}

// The switching byte holds the mode in its low three bits, the bell voltage in 0x20 and the
// running ringer in 0x40, so 0x63 is mode 3 with both. The default tone 0x1F means no tone, and
// the default flags 0x72 leave the reset marker 0x80 clear.
Report state_report(std::uint8_t switching_byte, std::uint8_t tone = 0x1F,
                    std::uint8_t flags = 0x72) {
    Report r{};
    r[1] = 0x10;
    r[2] = 0x20;
    r[3] = '@';
    r[4] = 8;
    r[5] = switching_byte;
    r[6] = tone;
    r[7] = flags;
    r[8] = 2;
    // The DTMF duration in milliseconds, at offset kDtmfMs. The three bytes after it are the times
    // around and of a flash.
    r[9] = 95;
    r[10] = 100;
    r[11] = 70;
    r[12] = 100;
    return r;
}

}  // namespace

TEST(UsbModel, IdleDeviceReportsOnHookNoRingHeadsetOut) {
    UsbAdapterModel m = model();
    Report r = m.input_report();
    EXPECT_EQ(r[0], 0);
    // The ring bit is inverted, so an idle device shows 0x20 | 0x40 = 0x60 here and loses 0x40
    // during a burst.
    EXPECT_EQ(r[1], in::kOnHook | in::kRingIdle);
    EXPECT_EQ(r[2], in::kHeadsetUnplugged);
    EXPECT_EQ(r[3], 0);
}

TEST(UsbModel, LiftingTheHandsetClearsOnlyTheHookBit) {
    // From several states: whatever else is set stays as it was.
    using Setup = std::function<void(UsbAdapterModel&)>;
    // The setups move bits in both directions: the headset clears its bit, while mute, the lost
    // line current and the parallel telephone set theirs. A lift that rebuilt the report from
    // defaults would fail on one of them.
    const Setup setups[] = {
        [](UsbAdapterModel&) {},
        [](UsbAdapterModel& m) {
            m.set_headset(true);
            m.set_mute(true);
        },
        [](UsbAdapterModel& m) {
            m.set_ring_burst(true);
            m.set_line_current(false);
            m.set_parallel_phone(true);
        },
        [](UsbAdapterModel& m) { m.press_key(5, true); },
    };
    for (const Setup& setup : setups) {
        UsbAdapterModel m = model();
        setup(m);
        Report before = m.input_report();
        auto sent = m.set_off_hook(true);
        ASSERT_EQ(sent.size(), 1u);
        Report after = sent[0];
        EXPECT_EQ(after[1] & in::kOnHook, 0);
        Report expected = before;
        // The complement is computed as int, and the cast brings it back to the byte 0xDF. From
        // idle, 0x60 becomes 0x40.
        expected[1] &= static_cast<std::uint8_t>(~in::kOnHook);
        // Comparing whole reports covers the other 64 bytes as well, not just the hook bit.
        EXPECT_EQ(after, expected);
        EXPECT_EQ(m.input_report(), after);
        // Lifting it again changes nothing and sends nothing.
        EXPECT_TRUE(m.set_off_hook(true).empty());
    }
}

// The changes are chosen to differ from the idle state, since a setter that changes nothing would
// send no report and fail the size check. Comparing by exclusive or makes the polarity of a bit
// irrelevant: only its position and the quiet of the other bytes count.
TEST(UsbModel, EachStateChangeFlipsItsOwnBit) {
    struct Case {
        const char* what;
        std::function<std::vector<Report>(UsbAdapterModel&)> change;
        int byte;
        std::uint8_t mask;
    };
    const Case cases[] = {
        {"ring burst", [](UsbAdapterModel& m) { return m.set_ring_burst(true); }, 1, in::kRingIdle},
        {"headset in", [](UsbAdapterModel& m) { return m.set_headset(true); }, 2,
         in::kHeadsetUnplugged},
        {"line current dropped", [](UsbAdapterModel& m) { return m.set_line_current(false); }, 2,
         in::kLineCurrentDropped},
        {"mute", [](UsbAdapterModel& m) { return m.set_mute(true); }, 2, in::kMuted},
        {"parallel phone", [](UsbAdapterModel& m) { return m.set_parallel_phone(true); }, 2,
         in::kParallelOffHook},
    };
    for (const Case& c : cases) {
        UsbAdapterModel m = model();
        Report before = m.input_report();
        auto sent = c.change(m);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        for (size_t i = 0; i < kReportBytes; ++i) {
            std::uint8_t diff = before[i] ^ sent[0][i];
            EXPECT_EQ(diff, static_cast<int>(i) == c.byte ? c.mask : 0) << c.what << " byte " << i;
        }
    }
}

TEST(UsbModel, KeysArePressedThenReleasedWithTheirSource) {
    struct Case {
        const char* name;
        std::uint8_t code;
    };
    // Codes 1 to 9 are the digits themselves, but 0 is code 10, because code 0 in a report means
    // no key. Letters are accepted in lower case too, as "d" shows.
    const Case keys[] = {{"1", 1},      {"9", 9},        {"0", 10},    {"*", 11},
                         {"#", 12},     {"A", 13},       {"d", 16},    {"hot", 17},
                         {"volup", 18}, {"voldown", 19}, {"send", 20}, {"redial", 21}};
    for (const Case& k : keys) EXPECT_EQ(key_code(k.name), k.code) << k.name;
    // Unknown names give an empty optional. "10" is refused although 10 is a valid code, because
    // the function takes key names and not code numbers.
    EXPECT_FALSE(key_code("E"));
    EXPECT_FALSE(key_code("10"));

    UsbAdapterModel lite = model(5);
    auto sent = lite.press_key(11, true);
    // A press gives two reports, one with the code and one with code 0. The second is what lets a
    // repeated key be seen as a new press.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][1] & in::kKeyCodeMask, 11);
    EXPECT_EQ(sent[0][2] & in::kSecondPhone, in::kSecondPhone);
    EXPECT_EQ(sent[1][1] & in::kKeyCodeMask, 0);
    // The same key again is pressed and released again.
    EXPECT_EQ(lite.press_key(11, true).size(), 2u);
    // A model without a second telephone never shows the source bit.
    UsbAdapterModel zuar = model(6);
    // The second-telephone argument is still true here. The model itself must suppress the bit for
    // this product, so callers need not check the product first.
    sent = zuar.press_key(3, true);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][2] & in::kSecondPhone, 0);
}

TEST(UsbModel, AHeldKeyStaysDownUntilItIsReleased) {
    UsbAdapterModel m = model(5);
    auto sent = m.hold_key(18);  // volume up
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1] & in::kKeyCodeMask, 18);
    EXPECT_EQ(m.input_report()[1] & in::kKeyCodeMask, 18);
    // Holding another key releases the first.
    sent = m.hold_key(19);
    // The release must come first. A reader then sees 18, 0, 19 and can tell two keys apart from
    // one that changes its code.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][1] & in::kKeyCodeMask, 0);
    EXPECT_EQ(sent[1][1] & in::kKeyCodeMask, 19);
    sent = m.release_key();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1] & in::kKeyCodeMask, 0);
    EXPECT_TRUE(m.release_key().empty());  // nothing held
}

// The version and capability byte 7 must agree, so the version is to be changed through
// set_version(). With 0x0212 the low byte 0x12 goes into the capability byte.
TEST(UsbModel, TheBuildIsTheLowByteOfTheHidVersion) {
    UsbIdentity id = UsbIdentity::for_product(6, "x");
    EXPECT_EQ(id.version & 0xFF, id.capabilities[7]);
    id.set_version(0x0212);
    EXPECT_EQ(id.version, 0x0212);
    EXPECT_EQ(id.capabilities[7], 0x12);
}

TEST(UsbModel, AWrittenSerialNumberIsTheDevicesSerialString) {
    UsbAdapterModel m = model();
    const std::string written = "NEW-SERIAL-24-CHARACTERS";
    // 24 characters fill the serial field completely, so this case has no zero byte to end at and
    // checks the limit on the length.
    ASSERT_EQ(written.size(), 24u);
    ASSERT_TRUE(m.on_output_report(serial_report(written)));
    EXPECT_EQ(m.identity().serial, written);
    // A shorter serial ends at its first zero byte.
    ASSERT_TRUE(m.on_output_report(serial_report("Q7")));
    EXPECT_EQ(m.identity().serial, "Q7");
    // Other reports leave it.
    ASSERT_TRUE(m.on_output_report(state_report(0x03)));
    EXPECT_EQ(m.identity().serial, "Q7");
}

// The handset is lifted first, so the on-hook bit is clear and byte 1 is exactly 0x80 | 0x40 =
// 0xC0. A flash bit left in the state would appear as a further flash in the next unrelated
// report.
TEST(UsbModel, FlashMarksOneReportAndLeavesNoState) {
    UsbAdapterModel m = model();
    m.set_off_hook(true);
    auto sent = m.flash();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], in::kFlash | in::kRingIdle);
    EXPECT_EQ(m.input_report()[1] & in::kFlash, 0);
    EXPECT_EQ(m.flash().size(), 1u);  // every flash is sent
}

TEST(UsbModel, CallerIdGoesInOneReportCutToWhatFits) {
    UsbAdapterModel m = model();
    std::vector<std::uint8_t> five = {0x04, 0x03, 'a', 'b', 'c'};
    auto sent = m.caller_id(five, true);
    ASSERT_EQ(sent.size(), 1u);
    // 0xC5 is the present bit 0x80, the call-waiting bit 0x40 and the length 5. The data starts at
    // byte 4, so the fifth byte, 'c', is at byte 8.
    EXPECT_EQ(sent[0][3], 0xC5);
    EXPECT_EQ(sent[0][4], 0x04);
    EXPECT_EQ(sent[0][8], 'c');
    std::vector<std::uint8_t> long_message(80, 0x41);
    sent = m.caller_id(long_message, false);
    // Of the 80 bytes 61 fit, as 65 - 4 = 61, and the length field must give the cut length. The
    // last one lands in byte 64, the end of the report.
    EXPECT_EQ(sent[0][3], 0x80 | 61);
    EXPECT_EQ(sent[0][64], 0x41);
    // The message is no state: the next report has none.
    EXPECT_EQ(m.input_report()[3], 0);
}

// Bytes 1 and 2 must equal those of the current input report, so a program that opens late can
// learn the state without waiting for a change.
TEST(UsbModel, FeatureReportCarriesStateCapabilitiesAndChips) {
    UsbAdapterModel lite = model(5);
    lite.set_off_hook(true);
    Report f = lite.feature_report();
    EXPECT_EQ(f[1], lite.input_report()[1]);
    EXPECT_EQ(f[2], lite.input_report()[2]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f[4 + i], lite.identity().capabilities[i]);
    EXPECT_EQ(f[13], 2);
    EXPECT_EQ(f[14], 0x01);
    EXPECT_EQ(f[15], 0x02);
    UsbAdapterModel zuar = model(6);
    EXPECT_EQ(zuar.feature_report()[13], 0);
    // A chip list longer than the report holds is cut.
    UsbIdentity many = UsbIdentity::for_product(10, "x");
    many.chips.assign(60, 7);
    UsbAdapterModel pro(many);
    // The chip ids start at byte 14, so 65 - 14 = 51 fit, and the count must say 51 and not 60.
    EXPECT_EQ(pro.feature_report()[13], 51);
}

TEST(UsbModel, StateReportsDriveBellLineTonesAndReset) {
    UsbAdapterModel m = model();
    // Idle switching (3), then ring cadence bursts: bell on and off.
    ASSERT_TRUE(m.on_output_report(state_report(0x43)));
    EXPECT_TRUE(m.outputs().ringer_active);
    EXPECT_FALSE(m.outputs().ring_voltage);
    ASSERT_TRUE(m.on_output_report(state_report(0x63)));
    ASSERT_TRUE(m.on_output_report(state_report(0x43)));
    ASSERT_TRUE(m.on_output_report(state_report(0x63)));
    // Bursts are counted when the voltage goes from off to on. The four reports alternate 0x43 and
    // 0x63, which gives two such edges.
    EXPECT_EQ(m.outputs().bell_bursts, 2);
    EXPECT_EQ(m.received()[1].text.find("bell on") != std::string::npos, true);
    // Switching 26 takes the line; a tone code and a reset marker.
    ASSERT_TRUE(m.on_output_report(state_report(0x01, 5)));
    EXPECT_TRUE(m.outputs().line_seized());
    EXPECT_TRUE(m.outputs().audio_on_line());
    // 0xF2 is the usual 0x72 with the reset marker 0x80 added. Tone 0x1F adds nothing to the list,
    // so only the 5 from the report before remains.
    ASSERT_TRUE(m.on_output_report(state_report(0x03, 0x1F, 0xF2)));
    EXPECT_FALSE(m.outputs().line_seized());
    EXPECT_EQ(m.outputs().tones, std::vector<std::uint8_t>{5});
    EXPECT_EQ(m.outputs().resets, 1);
    EXPECT_EQ(m.received().size(), 6u);
}

// Mode 4 is the case that separates the two questions: it seizes the line but carries no audio to
// it. The driver stops the ringing by the first answer and picks the audio side by the second, so
// neither may stand in for the other.
TEST(UsbModel, SwitchingModesThatTakeTheLine) {
    const bool seized[8] = {false, true, false, false, true, false, true, true};
    const bool on_line[8] = {false, true, false, false, false, false, true, true};
    for (std::uint8_t mode = 0; mode < 8; ++mode) {
        OutputState o;
        o.switching = mode;
        EXPECT_EQ(o.line_seized(), seized[mode]) << int(mode);
        EXPECT_EQ(o.audio_on_line(), on_line[mode]) << int(mode);
    }
}

TEST(UsbModel, EveryReportIsRecordedAndMalformedOnesRefused) {
    UsbAdapterModel m = model();
    const Report serial = serial_report("ABC123");
    Report preset{};
    preset[1] = 0x10;
    preset[2] = 0x20;
    preset[3] = 'E';
    preset[4] = 8;
    preset[5] = 1;
    preset[6] = 0x12;
    preset[7] = 0xF0;
    preset[8] = 0x30;
    // A well-formed report of an unknown kind is accepted and recorded with a note, unlike one
    // with a wrong id or length, which is refused and leaves no record.
    Report unknown = preset;
    unknown[3] = 'Z';
    ASSERT_TRUE(m.on_output_report(serial));
    ASSERT_TRUE(m.on_output_report(preset));
    ASSERT_TRUE(m.on_output_report(unknown));
    ASSERT_TRUE(m.on_feature_write(preset));
    ASSERT_EQ(m.received().size(), 4u);
    EXPECT_EQ(m.received()[0].text, "serial number 'ABC123'");
    // The numbers in the text are hexadecimal: bytes 6, 7 and 8 hold 0x12, 0xF0 and 0x30.
    EXPECT_EQ(m.received()[1].text, "preset register=12 mask=f0 value=30");
    EXPECT_NE(m.received()[2].text.find("ignored"), std::string::npos);
    EXPECT_TRUE(m.received()[3].feature);
    Report wrong_id = preset;
    wrong_id[0] = 1;
    EXPECT_FALSE(m.on_output_report(wrong_id));
    EXPECT_FALSE(m.on_output_report(std::span<const std::uint8_t>(preset.data(), 64)));
    EXPECT_EQ(m.received().size(), 4u);
    // The record is bounded, so a long session cannot grow it without end. Ten reports beyond the
    // limit leave the size at the limit.
    for (size_t i = 0; i < UsbAdapterModel::kMaxRecords + 10; ++i) m.on_output_report(preset);
    EXPECT_EQ(m.received().size(), UsbAdapterModel::kMaxRecords);
}

TEST(RingCadence, ParsesAndPlaysItsSteps) {
    auto c = RingCadence::parse("400,200,800,4000", 2);
    ASSERT_TRUE(c);
    struct Point {
        std::uint64_t t;
        std::optional<bool> burst;
    };
    // One round lasts 400 + 200 + 800 + 4000 = 5400 ms, and two rounds end at 10800. A step
    // includes its first millisecond but not its last boundary, so 399 is still on and 400 is off.
    // Past the end the answer is an empty optional, which differs from false, a pause within the
    // cadence.
    const Point points[] = {{0, true},      {399, true},          {400, false},  {600, true},
                            {1399, true},   {1400, false},        {5399, false}, {5400, true},
                            {10799, false}, {10800, std::nullopt}};
    for (const Point& p : points) EXPECT_EQ(c->burst_at(p.t), p.burst) << p.t;
    EXPECT_EQ(RingCadence::standard().burst_at(600000), true);  // until stopped
    // An odd count of steps, a trailing comma and a non-number are refused. "5,100" and "70000,10"
    // are well formed and still refused, so the length of a step is limited as well.
    for (const char* bad : {"", "2000", "2000,", "5,100", "2000,x", "1,2,3", "70000,10"})
        EXPECT_FALSE(RingCadence::parse(bad)) << bad;
}

TEST(CallerIdMessage, IsAMultipleDataMessageThatFitsAReport) {
    auto m = caller_id_message("5551234", "SMITH", {12, 25, 18, 0});
    // The length 26 counts what follows it: 2 + 8 for the date and time, 2 + 7 for the number and
    // 2 + 5 for the name. The date is month, day, hour and minute in two digits, so {12, 25, 18,
    // 0} becomes "12251800".
    const std::vector<std::uint8_t> expected = {0x80, 26,   0x01, 8,   '1', '2', '2', '5', '1', '8',
                                                '0',  '0',  0x02, 7,   '5', '5', '5', '1', '2', '3',
                                                '4',  0x07, 5,    'S', 'M', 'I', 'T', 'H'};
    EXPECT_EQ(m, expected);
    auto private_call = caller_id_message("P", "", {1, 2, 3, 4});
    // The header and the date parameter take bytes 0 to 11. A number of "P" becomes the reason
    // parameter 0x04 with one byte, and an empty name adds no parameter, which ends the message at
    // 15 bytes.
    EXPECT_EQ(private_call[12], 0x04);
    EXPECT_EQ(private_call[14], 'P');
    EXPECT_EQ(private_call.size(), 15u);
    auto cut = caller_id_message(std::string(100, '9'), std::string(100, 'N'), {1, 1, 1, 1});
    EXPECT_LE(cut.size(), in::kCallerIdMax);
    // The length byte must be set after the cutting, or a reader would look for data beyond the
    // end.
    EXPECT_EQ(cut[1], cut.size() - 2);
}

TEST(UsbDeviceNames, AudioPathsHaveTheShapeTheLibraryCompares) {
    UsbIdentity id = UsbIdentity::for_product(5, "MV05-000001");
    UsbDeviceNames n = device_names(id);
    // Vendor, product and interface from position 12, interface at 26, the
    // instance at 32 beginning with the parent id prefix.
    EXPECT_EQ(n.audio_path.substr(12, 19), "0bef&pid_0005&mi_00");
    EXPECT_EQ(n.audio_path.substr(26, 5), "mi_00");
    EXPECT_EQ(n.aux_path.substr(26, 5), "mi_03");
    EXPECT_EQ(n.audio_path.substr(32, 10), n.parent_id_prefix.substr(0, 10));
    EXPECT_EQ(n.aux_path.substr(32, 10), n.parent_id_prefix.substr(0, 10));
    EXPECT_EQ(n.enum_key, "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0bef&Pid_0005\\MV05-000001");
    // Windows 98: the pattern in the first 50 characters, the serial from 51.
    EXPECT_EQ(n.device_id_98_audio.substr(0, 50),
              std::string("USB\\VID_0BEF&PID_0005&MI_00\\0USB&VID_0BEF&PID_0005&").substr(0, 50));
    EXPECT_EQ(n.device_id_98_audio.substr(51), "MV05-000001");
    EXPECT_EQ(n.device_id_98_aux.substr(0, 28), "USB\\VID_0BEF&PID_0005&MI_03\\");
    // The library writes the product id in upper-case hexadecimal.
    UsbDeviceNames pro = device_names(UsbIdentity::for_product(10, "S"));
    EXPECT_EQ(pro.enum_key, "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0bef&Pid_000A\\S");
    EXPECT_EQ(pro.audio_path.substr(12, 19), "0bef&pid_000a&mi_00");
    // Another serial is another device.
    EXPECT_NE(device_names(UsbIdentity::for_product(5, "MV05-000002")).parent_id_prefix,
              n.parent_id_prefix);
}

TEST(AudioModel, PlaysToASideAndRecordsWhatTheOtherSays) {
    AudioModel a;
    auto tone = sine_tone(1000, 20);
    // 20 ms at 8000 samples a second gives 160 samples, which is one step of the audio clock.
    ASSERT_EQ(tone.size(), 160u);
    a.play(tone, Side::Line);
    EXPECT_EQ(a.take_heard(Side::Line).size(), 160u);
    EXPECT_TRUE(a.take_heard(Side::Line).empty());
    EXPECT_TRUE(a.take_heard(Side::Set).empty());
    a.say(Side::Set, tone);
    // The buffer is filled with 1, so the zeros checked at its end must have been written by
    // capture() and are not left over from its creation.
    std::vector<std::int16_t> got(200, 1);
    a.capture(got, Side::Set);
    EXPECT_GT(rms(std::span<const std::int16_t>(got.data(), 160)), 5000);
    EXPECT_EQ(rms(std::span<const std::int16_t>(got.data() + 160, 40)), 0);  // then silence
}

TEST(AudioModel, WhatASideHeardKeepsItsSilencesButNoneBeforeOrAfter) {
    AudioModel a;
    const std::vector<std::int16_t> none;
    a.play(none, Side::Set);  // nothing yet: nothing kept
    a.generate(Side::Set, std::vector<std::int16_t>(200, 1000));
    a.play(none, Side::Set);  // 160 of the generator
    a.play(none, Side::Set);  // its last 40, then 120 of silence
    a.play(none, Side::Set);  // 160 of silence
    auto pc = sine_tone(1000, 20);
    a.play(pc, Side::Set);  // the PC plays, the generator is done
    a.play(none, Side::Set);
    a.play(none, Side::Set);  // trailing silence is not kept
    auto heard = a.take_heard(Side::Set);
    // 200 generator samples, 120 of silence to fill the second step, 160 for the silent third step
    // and 160 from the PC. The last two silent plays follow the last sound and are left out. The
    // PC's samples therefore begin at index 480.
    ASSERT_EQ(heard.size(), 200u + 120u + 160u + 160u);
    EXPECT_EQ(heard[199], 1000);
    EXPECT_EQ(heard[200], 0);
    EXPECT_EQ(heard[479], 0);
    EXPECT_EQ(heard[480 + 40], pc[40]);
    EXPECT_TRUE(a.take_heard(Side::Line).empty());
    // The generator sounds beside the PC, saturating.
    a.generate(Side::Line, std::vector<std::int16_t>(160, 30000));
    a.play(std::vector<std::int16_t>(160, 10000), Side::Line);
    heard = a.take_heard(Side::Line);
    ASSERT_EQ(heard.size(), 160u);
    // 30000 + 10000 = 40000 does not fit 16 bits. The sum must stop at 32767, as a wrapped value
    // would turn negative.
    EXPECT_EQ(heard[0], 32767);
}

// Steps the clock slept through are the same as plays of nothing, for the
// sides that heard something already.
TEST(AudioModel, StepsPassedInSilenceAreKeptLikePlaysOfNothing) {
    const std::vector<std::int16_t> none;
    const auto pc = sine_tone(1000, 20);
    AudioModel played, slept;
    for (AudioModel* a : {&played, &slept}) a->play(pc, Side::Line);
    for (int i = 0; i < 3; ++i) played.play(none, Side::Line);
    slept.pass_silence(3);
    // Silence still owed to the timeline does not count as sound. If it did, the clock would be
    // kept running for nothing.
    EXPECT_FALSE(slept.sounding());
    for (AudioModel* a : {&played, &slept}) a->play(pc, Side::Line);
    EXPECT_EQ(slept.take_heard(Side::Line), played.take_heard(Side::Line));
    // The comparison above already took the samples, so nothing is left.
    EXPECT_EQ(slept.take_heard(Side::Line).size(), 0u);
    slept.pass_silence(5);  // nothing heard yet: nothing kept
    EXPECT_TRUE(slept.take_heard(Side::Set).empty());
    slept.generate(Side::Set, pc);
    EXPECT_TRUE(slept.sounding());
}

TEST(AudioModel, WhatASideSaysMustFitInTheMinuteKept) {
    AudioModel a;
    std::vector<std::int16_t> long_speech(AudioModel::kKeep - 10, 5);
    EXPECT_TRUE(a.say(Side::Line, long_speech));
    // 11 samples would pass the limit by one. They must be refused whole: had even one been kept,
    // the 10 that fit exactly would be refused next.
    EXPECT_FALSE(a.say(Side::Line, std::vector<std::int16_t>(11, 6)));
    EXPECT_TRUE(a.say(Side::Line, std::vector<std::int16_t>(10, 6)));
}
