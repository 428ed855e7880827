// The phone device's entry points in one process: against a stand-in of the
// hidden window, with the line object of an open device whose capability
// words each case sets, and recording TAPI procedures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/config_values.h"
#include "tsp/device_event_handler.h"
#include "tsp/event_wait.h"
#include "tsp/phone_buttons.h"
#include "tsp/phone_data.h"
#include "tsp/phone_device.h"
#include "tsp/phone_device_texts.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/action_test_base.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"
#include "tsp/tspi_version.h"

namespace mv::tsp::testing {
namespace {

namespace dc = device_command;
namespace cc = client_command;
namespace de = device_event;

using Commands = std::vector<std::pair<DWORD, DWORD>>;

constexpr HTAPIPHONE kTapiPhone = 0x99;
// Must not be 0, since CompletePhoneRequest drops a request without an ID. The ring, gain, volume
// and hook switch tests know a success by this value coming back.
constexpr DRV_REQUESTID kRequest = 41;

// A set with handset, both headsets, audio both ways and a ringer; local
// DTMF; the extended word valid.
constexpr DWORD kFullCaps = 0x87010051u;
// Keypad configuration 1, handset hook switching, headset switching and
// the message-waiting lamp.
constexpr DWORD kFullExt = 0x12402u;

// The wide text at an offset of a structure, as plain characters.
std::string WideAt(const std::vector<BYTE>& b, DWORD offset) {
    // Puts each character together from two bytes, low byte first, so the offset needs no
    // alignment. It stops at a zero or at the end of the buffer, and keeps the low byte of each
    // character, which is enough for the plain texts compared here.
    std::string out;
    for (std::size_t i = offset; i + 1 < b.size(); i += 2) {
        const WCHAR c = static_cast<WCHAR>(b[i] | (b[i + 1] << 8));
        if (c == 0) break;
        out += static_cast<char>(c);
    }
    return out;
}

// Every test starts from the same state: the phone set up but not open, all capability bits of
// kFullCaps and kFullExt, and both hidden settings on. Tests change the words, the settings or the
// device's answers from there, and clear the recordings before each call they check.
class PhoneDeviceTest : public ActionTestBase {
  protected:
    void SetUp() override {
        ActionTestBase::SetUp();
        SetNegotiatedTspiVersion(0x20000);
        InitPhoneData(0, RecordCompletion);
        // Set after InitPhoneData, which clears the whole object. The capabilities test finds this
        // 7 again in the upper half of the permanent phone ID.
        ThePhoneData().permanent_provider_id = 7;
        words(kFullCaps, kFullExt);
        setting(hidden_value::kPhoneControlsVolume, 1);
        setting(hidden_value::kHandleHotkeys, 1);
        answer({});
    }
    void TearDown() override {
        SetNegotiatedTspiVersion(0);
        ActionTestBase::TearDown();
    }
    static void setting(const DwordValue& v, DWORD value) {
        // ASSERT_TRUE returns from the function it stands in, so this helper has to be void. A
        // failure marks the test as failed but does not leave the calling test body.
        ASSERT_TRUE(SetMachineDword(kHiddenKey, Narrow(v.name).c_str(), value));
    }
    void words(DWORD caps, DWORD ext) {
        // The phone has no capability words of its own, so the tests change what the phone can do
        // through the line object.
        line().capabilities = caps;
        line().ext_capabilities = ext;
    }
    // The phone open with recording procedures, its messages filtered by
    // `states`.
    HDRVPHONE open_phone(DWORD states = 0xFFFFFF) {
        HDRVPHONE hd = nullptr;
        // EXPECT and not ASSERT here, because a function that returns a value cannot use the
        // ASSERT macros.
        EXPECT_EQ(PhoneOpen(0, kTapiPhone, &hd, 0x20000, RecordPhoneEvent), 0);
        EXPECT_EQ(PhoneSetStatusMessages(hd, states, 0, 0), 0);
        // The open and the filter call leave their own records and blocks. Clearing both lets a
        // test compare complete lists of what its own calls caused.
        ResetTapiRecorder();
        hidden_.clear_blocks();
        return hd;
    }
    // The commands sent to the device, the status queries left out.
    Commands device_commands() {
        // Leaving out the queries lets a test compare the whole list, in order, without depending
        // on how often an entry point asks the device for its state. Each pair is a command and
        // its parameter.
        Commands out;
        for (const auto& c : hidden_.commands())
            if (c.first != dc::kQueryCapabilities && c.first != cc::kExtendedCapabilities &&
                c.first != cc::kInterfaceVersion && c.first != dc::kQueryHookStatus &&
                c.first != dc::kQueryHeadsetStatus && c.first != cc::kDistinctiveRingCount)
                out.push_back(c);
        return out;
    }
    // The last block sent with this command.
    std::optional<CommandBlock> last_block(DWORD command) {
        // Goes through all blocks and lets a later match replace an earlier one. The result is a
        // copy, and empty when the command was not sent, so callers check it before they read it.
        std::optional<CommandBlock> found;
        for (const CommandBlock& b : hidden_.blocks())
            if (plain_class(b) == request_class::kCommand && b.command == command) found = b;
        return found;
    }
    bool sent(DWORD command) {
        // Looks at the unfiltered list, so it also finds the queries that device_commands leaves
        // out.
        for (const auto& c : hidden_.commands())
            if (c.first == command) return true;
        return false;
    }
    static std::vector<std::pair<DWORD, DWORD_PTR>> phone_states() {
        // Pairs the changed state bit with its new value, in the order in which the messages were
        // raised. Other phone messages are passed over.
        std::vector<std::pair<DWORD, DWORD_PTR>> out;
        for (const auto& e : PhoneEvents())
            if (e.message == PHONE_STATE) out.emplace_back(static_cast<DWORD>(e.param1), e.param2);
        return out;
    }
    // The capabilities into a buffer of `total` bytes, the device answering
    // query 49 with this part and serial record.
    LONG caps(std::vector<BYTE>& buffer, DWORD total, const std::string& record = "PN-1/SN-2") {
        // The buffer holds at least a whole PHONECAPS even when a smaller total is announced. With
        // a total of 179 the structure can still be filled in and read through the cast, while the
        // entry point sees 179.
        buffer.assign(total < sizeof(PHONECAPS) ? sizeof(PHONECAPS) : total, 0);
        auto* c = reinterpret_cast<PHONECAPS*>(buffer.data());
        c->dwTotalSize = total;
        // PhoneGetDevCaps blocks until the device's record arrives, so a second thread has to
        // deliver it, and it does so once a wait is under way. When no wait starts, eventually
        // gives up and the thread ends, so the join below returns for refused calls too.
        std::thread device([record] {
            if (!eventually([] { return WaitingForEvent(); })) return;
            DeviceEventHandler(0, de::kPartSerialReply, static_cast<DWORD>(record.size()),
                               reinterpret_cast<const BYTE*>(record.data()),
                               static_cast<DWORD>(record.size()));
        });
        const LONG rc = PhoneGetDevCaps(0, 0x20000, 0, c);
        // Joined before returning, because destroying a thread that is still joinable ends the
        // process.
        device.join();
        return rc;
    }
    static const PHONECAPS& as_caps(const std::vector<BYTE>& b) {
        return *reinterpret_cast<const PHONECAPS*>(b.data());
    }
    static std::vector<DWORD> words_at(const std::vector<BYTE>& b, DWORD size, DWORD offset) {
        // The size is in bytes, so 80 bytes give 20 words. The words are copied with memcpy
        // because an offset within the byte buffer need not be aligned for a DWORD; a size of 0
        // gives an empty list and copies nothing.
        std::vector<DWORD> out(size / sizeof(DWORD));
        if (size) std::memcpy(out.data(), b.data() + offset, size);
        return out;
    }
};

// --- buttons and lamps across the capability words ---------------------------

TEST_F(PhoneDeviceTest, ButtonsAndLampsFollowTheCapabilityWords) {
    // The twelve keypad keys and Flash make 13. Keypad configuration 1 (0x400 in the extended
    // word) raises that to 16, the hot keys setting to 19, and the lamp bit 0x10000 adds one more
    // at the end. The keypad bits count when bit 31 of the capability word is set, but the lamp
    // bit counts without it, as the last row shows: 13 + 1 = 14. With neither 0x00010000 nor
    // 0x00040000 there are no buttons at all, whatever the other bits say.
    struct Case {
        DWORD caps, ext, hot_keys;
        DWORD buttons;
        DWORD last_lamp;  // lamp modes of the last button
        DWORD last_mode;  // its button mode
    } cases[] = {
        {0x87000051u, kFullExt, 1, 0, 0, 0},  // no local digits
        {0x00010000u, 0, 1, 13, PHONELAMPMODE_DUMMY, PHONEBUTTONMODE_FEATURE},
        {0x00040000u, 0x400, 1, 13, PHONELAMPMODE_DUMMY, PHONEBUTTONMODE_FEATURE},  // no bit 31
        {0x80010000u, 0xC00, 1, 13, PHONELAMPMODE_DUMMY, PHONEBUTTONMODE_FEATURE},  // keypad 3
        {0x80010000u, 0x400, 0, 16, PHONELAMPMODE_DUMMY, PHONEBUTTONMODE_FEATURE},
        {0x80010000u, 0x400, 1, 19, PHONELAMPMODE_DUMMY, PHONEBUTTONMODE_FEATURE},
        {0x80010000u, 0x10400, 1, 20, PHONELAMPMODE_OFF | PHONELAMPMODE_STEADY,
         PHONEBUTTONMODE_DUMMY},
        {0x00010000u, 0x10000, 1, 14, PHONELAMPMODE_OFF | PHONELAMPMODE_STEADY,
         PHONEBUTTONMODE_DUMMY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.caps << "/" << c.ext << "/" << c.hot_keys);
        words(c.caps, c.ext);
        // Each row writes the setting again, because the value from the row before would otherwise
        // still hold.
        setting(hidden_value::kHandleHotkeys, c.hot_keys);
        std::vector<BYTE> b;
        ASSERT_EQ(caps(b, 2048), 0);
        const PHONECAPS& pc = as_caps(b);
        EXPECT_EQ(pc.dwNumButtonLamps, c.buttons);
        const auto modes = words_at(b, pc.dwButtonModesSize, pc.dwButtonModesOffset);
        const auto functions = words_at(b, pc.dwButtonFunctionsSize, pc.dwButtonFunctionsOffset);
        const auto lamps = words_at(b, pc.dwLampModesSize, pc.dwLampModesOffset);
        // The three arrays run in parallel, one word for each button. Their lengths are asserted
        // first because the checks below index into them.
        ASSERT_EQ(modes.size(), c.buttons);
        ASSERT_EQ(functions.size(), c.buttons);
        ASSERT_EQ(lamps.size(), c.buttons);
        // Without buttons the arrays are empty, and modes[0] or back() would read outside them.
        if (c.buttons == 0) continue;
        EXPECT_EQ(modes[0], PHONEBUTTONMODE_KEYPAD);
        // Indexes 0 to 9 are the digits, 10 and 11 are * and #. Keypad keys carry no function of
        // their own, so the first function stands at 12.
        EXPECT_EQ(functions[11], PHONEBUTTONFUNCTION_NONE);
        EXPECT_EQ(functions[12], PHONEBUTTONFUNCTION_FLASH);
        EXPECT_EQ(modes.back(), c.last_mode);
        EXPECT_EQ(lamps.back(), c.last_lamp);
        // The lamp, when there is one, sits on the last button. Every button before it must report
        // a dummy lamp.
        for (DWORD i = 0; i + 1 < c.buttons; ++i) EXPECT_EQ(lamps[i], PHONELAMPMODE_DUMMY) << i;
        // In the full layout the hot keys end at index 18 and the lamp takes 19, the ID the lamp
        // test uses.
        if (c.buttons == 20) {
            EXPECT_EQ(functions[18], PHONEBUTTONFUNCTION_DIRECTORY);
            EXPECT_EQ(functions[19], PHONEBUTTONFUNCTION_MSGWAITON);
        }
    }
}

TEST_F(PhoneDeviceTest, ButtonInformationNamesEachKeyAndRefusesTheRest) {
    const HDRVPHONE hd = open_phone();
    // The valid IDs follow the count of the current words. With hot keys off there are 15 ordinary
    // keys before the lamp or fewer, so 16 is refused; with 0x10000 alone the lamp is button 13
    // and is refused as well, since the lamp is not a key to ask about. A device without local
    // digits refuses ID 0 with another code, because it has no buttons at all. 0xFFFFFFFF stands
    // for an ID that would wrap to 0 if one were added to it.
    struct Case {
        DWORD caps, ext, hot_keys, id;
        LONG result;
        DWORD mode, function;
        const char* text;
    } cases[] = {
        {0x87000051u, kFullExt, 1, 0, PHONEERR_OPERATIONUNAVAIL, 0, 0, nullptr},
        {kFullCaps, kFullExt, 1, 0, 0, PHONEBUTTONMODE_KEYPAD, 0, "0"},
        {kFullCaps, kFullExt, 1, 10, 0, PHONEBUTTONMODE_KEYPAD, 0, "*"},
        {kFullCaps, kFullExt, 1, 11, 0, PHONEBUTTONMODE_KEYPAD, 0, "#"},
        {kFullCaps, kFullExt, 1, 12, 0, PHONEBUTTONMODE_FEATURE, PHONEBUTTONFUNCTION_FLASH,
         "Flash"},
        {kFullCaps, kFullExt, 1, 14, 0, PHONEBUTTONMODE_FEATURE, PHONEBUTTONFUNCTION_LASTNUM,
         "Redial"},
        {kFullCaps, kFullExt, 1, 18, 0, PHONEBUTTONMODE_FEATURE, PHONEBUTTONFUNCTION_DIRECTORY,
         "Hotkey"},
        {kFullCaps, kFullExt, 0, 16, PHONEERR_INVALBUTTONLAMPID, 0, 0, nullptr},
        {kFullCaps, 0x10000, 1, 13, PHONEERR_INVALBUTTONLAMPID, 0, 0, nullptr},
        {kFullCaps, kFullExt, 1, 19, PHONEERR_INVALBUTTONLAMPID, 0, 0, nullptr},  // the lamp
        {kFullCaps, kFullExt, 1, 0xFFFFFFFFu, PHONEERR_INVALBUTTONLAMPID, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        words(c.caps, c.ext);
        setting(hidden_value::kHandleHotkeys, c.hot_keys);
        // The 0xEE filling tells written fields from untouched ones, which is how the check of
        // dwButtonState below can see that the field was left alone.
        std::vector<BYTE> b(256, 0xEE);
        auto* info = reinterpret_cast<PHONEBUTTONINFO*>(b.data());
        info->dwTotalSize = 256;
        ASSERT_EQ(PhoneGetButtonInfo(hd, c.id, info), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(info->dwButtonMode, c.mode);
        EXPECT_EQ(info->dwButtonFunction, c.function);
        EXPECT_EQ(WideAt(b, info->dwButtonTextOffset), c.text);
        // The size is in bytes and includes the closing zero: "Flash" takes (5 + 1) * 2 = 12.
        EXPECT_EQ(info->dwButtonTextSize, (std::strlen(c.text) + 1) * 2);
        EXPECT_EQ(info->dwNeededSize, info->dwUsedSize);
        EXPECT_EQ(info->dwButtonState, 0xEEEEEEEEu);  // not written
    }
    // No room for the text: it is needed, not written.
    words(kFullCaps, kFullExt);
    // Exactly the fixed part of 40 bytes. The text of button 12 takes another 12, which gives the
    // needed size of 52.
    PHONEBUTTONINFO small{};
    small.dwTotalSize = 40;
    ASSERT_EQ(PhoneGetButtonInfo(hd, 12, &small), 0);
    EXPECT_EQ(small.dwNeededSize, 52u);
    EXPECT_EQ(small.dwUsedSize, 40u);
    EXPECT_EQ(small.dwButtonTextSize, 0u);
    // One byte less than the fixed part is an error, whereas a missing text, as above, is still a
    // success.
    small.dwTotalSize = 39;
    EXPECT_EQ(PhoneGetButtonInfo(hd, 12, &small), PHONEERR_STRUCTURETOOSMALL);
    EXPECT_TRUE(hidden_.has_line("PvTsp!TSPI_phoneGetButtonInfo - STRUCTURETOOSMALL"));
    // The announced size is still 39 here, yet the answer is the handle error: the handle is
    // checked before the size.
    EXPECT_EQ(PhoneGetButtonInfo(reinterpret_cast<HDRVPHONE>(0x1234), 0, &small),
              PHONEERR_INVALPHONEHANDLE);
}

// --- capabilities ----------------------------------------------------------------

TEST_F(PhoneDeviceTest, CapabilitiesFollowTheWordsAndTheVolumeSetting) {
    // The device flags add the handset (1) and the headset (4), so 5 is both; the hook switch
    // modes add on hook (1) and microphone with speaker (8), so 9 is both. Between the first two
    // rows the states lose 0x30C00, the four volume and gain states of handset and headset, and
    // the hook switch states stay.
    struct Case {
        DWORD caps, ext, volume;
        DWORD states, devices, handset_modes, headset_modes, volume_flags, gain_flags;
        DWORD ring_modes, set_data, features, settable_handset;
    } cases[] = {
        // Everything, with the volume setting.
        {kFullCaps, kFullExt, 1, 0x238E01, 5, 9, 9, 5, 5, 3, 1, 0xB5A2D69, 9},
        // The same without it: no gain or volume.
        {kFullCaps, kFullExt, 0, 0x208201, 5, 9, 9, 0, 0, 3, 1, 0x1500541, 9},
        // A handset alone with audio out, no ringer, no extended bits.
        {0x02010001u, 0, 1, 0x210601, 1, 9, 0, 1, 0, 0, 0, 0x2020849, 0},
        // Nothing but the line.
        {0x0000000Cu, 0, 1, 0x200001, 0, 0, 0, 0, 0, 0, 0, 0x2020849, 0},
    };
    // The device counts three distinctive rings in every row, but the two rows without a ringer
    // still have to report 0 ring modes.
    answer({{cc::kDistinctiveRingCount, 3}});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.caps << "/" << c.ext << "/" << c.volume);
        words(c.caps, c.ext);
        setting(hidden_value::kPhoneControlsVolume, c.volume);
        // The room of 2048 bytes fits every part, so this test sees the contents and the next one
        // the sizes.
        std::vector<BYTE> b;
        ASSERT_EQ(caps(b, 2048), 0);
        const PHONECAPS& pc = as_caps(b);
        // The provider's ID fills the upper 16 bits and the device number the lower ones: 7 *
        // 65536 + 0 = 458752.
        EXPECT_EQ(pc.dwPermanentPhoneID, 7u * 65536);
        EXPECT_EQ(pc.dwStringFormat, STRINGFORMAT_UNICODE);
        EXPECT_EQ(pc.dwPhoneStates, c.states);
        EXPECT_EQ(pc.dwHookSwitchDevs, c.devices);
        EXPECT_EQ(pc.dwHandsetHookSwitchModes, c.handset_modes);
        EXPECT_EQ(pc.dwSpeakerHookSwitchModes, 0u);
        EXPECT_EQ(pc.dwHeadsetHookSwitchModes, c.headset_modes);
        EXPECT_EQ(pc.dwVolumeFlags, c.volume_flags);
        EXPECT_EQ(pc.dwGainFlags, c.gain_flags);
        EXPECT_EQ(pc.dwNumRingModes, c.ring_modes);
        EXPECT_EQ(pc.dwNumSetData, c.set_data);
        EXPECT_EQ(pc.dwPhoneFeatures, c.features);
        EXPECT_EQ(pc.dwSettableHandsetHookSwitchModes, c.settable_handset);
        // The same 9 is expected in every row, even in the last one, where the device has no
        // handset and the handset's own hook switch modes are 0.
        EXPECT_EQ(pc.dwMonitoredHandsetHookSwitchModes, 9u);
        EXPECT_EQ(pc.dwMonitoredHeadsetHookSwitchModes, c.headset_modes);
        EXPECT_EQ(WideAt(b, pc.dwPhoneNameOffset), "Mervanto Device");
        // The record is passed on as the device sent it: plain bytes, not wide characters, and
        // without a closing zero, so its length comes from the size field.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + pc.dwDevSpecificOffset,
                              pc.dwDevSpecificSize),
                  "PN-1/SN-2");
        EXPECT_EQ(words_at(b, pc.dwSetDataSize, pc.dwSetDataOffset),
                  c.set_data ? std::vector<DWORD>{111} : std::vector<DWORD>{});
        // The device classes need 20 bytes more than their names, which
        // the closing empty string takes 2 of.
        EXPECT_EQ(pc.dwUsedSize + 18, pc.dwNeededSize);
    }
}

TEST_F(PhoneDeviceTest, CapabilitiesCountEveryPartInTheNeededSize) {
    std::vector<BYTE> b;
    ASSERT_EQ(caps(b, 2048), 0);
    // A copy, not a reference, because the next call of caps refills the buffer. The parts of the
    // needed size: "Mervanto Device" has 15 characters and a zero, so 32 bytes; the record
    // "PN-1/SN-2" has 9; the 20 buttons have a mode, a function and a lamp word each, 12 * 20 =
    // 240 bytes.
    const PHONECAPS full = as_caps(b);
    // 180 + the name with its zero + the provider text + the device
    // classes (their names and 20, not the closing empty string) + the
    // record + 12 per button + 4 for the set data.
    EXPECT_EQ(full.dwNeededSize, 180 + 32 + full.dwProviderInfoSize + full.dwDeviceClassesSize - 2 +
                                     20 + 9 + 12 * 20 + 4);
    // Room for the fixed part alone: every part is needed, none written.
    ASSERT_EQ(caps(b, 180), 0);
    // The needed size does not depend on the room given, so a caller can ask with 180 bytes,
    // allocate what it is told, and ask again.
    EXPECT_EQ(as_caps(b).dwNeededSize, full.dwNeededSize);
    EXPECT_EQ(as_caps(b).dwUsedSize, 180u);
    EXPECT_EQ(as_caps(b).dwPhoneNameSize, 0u);
    // The number of buttons is in the fixed part and is told even when the three arrays do not
    // fit.
    EXPECT_EQ(as_caps(b).dwNumButtonLamps, 20u);
    EXPECT_EQ(caps(b, 179), PHONEERR_STRUCTURETOOSMALL);
    EXPECT_TRUE(hidden_.has_line("PvTsp!TSPI_phoneGetDevCaps - STRUCTURETOOSMALL"));
    // Refusals, in their order.
    PHONECAPS pc{};
    pc.dwTotalSize = sizeof pc;
    // Each call still holds the fault that the next one tests, which is how the order shows: the
    // interface version is checked before the extension version, and that before the device ID.
    EXPECT_EQ(PhoneGetDevCaps(0, 0x10004, 1, &pc), PHONEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(PhoneGetDevCaps(3, 0x20000, 1, &pc), PHONEERR_INCOMPATIBLEEXTVERSION);
    EXPECT_EQ(PhoneGetDevCaps(3, 0x20000, 0, &pc), PHONEERR_BADDEVICEID);
}

// The capabilities wait for their record on a waiter of their own: a PBX
// command's wait on another thread goes on until its own event, and the
// record's event ends only the capabilities' wait.
TEST_F(PhoneDeviceTest, TheRecordWaitRunsBesideAnotherWait) {
    // Starts at 1 so that the 0 checked at the end can have come from the finished wait alone.
    LONG other = 1;
    std::thread pbx([&] {
        // This thread begins its wait with the provider lock held, and the capabilities call on
        // the main thread takes the same lock. The test can therefore pass only when WaitForEvent
        // gives the lock up while it waits.
        const ProviderGuard guard;
        other = WaitForEvent(de::kDialTone, 20);
    });
    // The other wait has to be in place before the capabilities are asked for, or the two would
    // not overlap.
    ASSERT_TRUE(eventually([] { return WaitingForEvent(); }));
    std::vector<BYTE> b;
    ASSERT_EQ(caps(b, 2048, "P/N 77 S/N 88"), 0);
    const PHONECAPS& pc = as_caps(b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + pc.dwDevSpecificOffset,
                          pc.dwDevSpecificSize),
              "P/N 77 S/N 88");
    EXPECT_TRUE(WaitingForEvent());  // the PBX command still waits
    DeviceEventHandler(0, de::kDialTone, 0, nullptr, 0);
    // The join comes before the read of other, which the thread writes without any other ordering
    // between the two threads.
    pbx.join();
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(sent(dc::kQueryPartSerial));
}

// --- status ------------------------------------------------------------------------

TEST_F(PhoneDeviceTest, StatusReadsTheHookAndHeadsetWords) {
    const HDRVPHONE hd = open_phone();
    // The hook word 0x47 differs from 0x43 in bit 0x04, which means on hook. In the headset word,
    // 0x18 has bit 0x10 on top of 0x08, which means that no headset is plugged in. A headset that
    // is plugged in counts as off hook while the audio runs on it.
    struct Case {
        DWORD hook, headset, audio_on_headset, volume;
        DWORD handset_mode, headset_mode, handset_volume, headset_gain, features;
    } cases[] = {
        {0x47, 0x08, 1, 1, PHONEHOOKSWITCHMODE_ONHOOK, PHONEHOOKSWITCHMODE_MICSPEAKER, 32768, 65535,
         0xB5A2D69},
        {0x43, 0x08, 0, 1, PHONEHOOKSWITCHMODE_MICSPEAKER, PHONEHOOKSWITCHMODE_ONHOOK, 32768, 65535,
         0xB5A2D69},
        // No headset plugged in: unknown, and no headset features.
        {0x43, 0x18, 1, 1, PHONEHOOKSWITCHMODE_MICSPEAKER, PHONEHOOKSWITCHMODE_UNKNOWN, 32768, 0,
         0x3120C49},
        {0x47, 0x08, 1, 0, PHONEHOOKSWITCHMODE_ONHOOK, PHONEHOOKSWITCHMODE_MICSPEAKER, 0xFFFF,
         0xFFFF, 0x1500541},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.hook << "/" << c.headset);
        // The device's levels go from 0 to 32. A volume of 16 becomes 32768, half of the range; a
        // gain of 40 lies above the top level and is held at 65535. With the volume setting off
        // neither answer shows, and both values are 0xFFFF.
        answer({{dc::kQueryHookStatus, static_cast<LONG>(c.hook)},
                {dc::kQueryHeadsetStatus, static_cast<LONG>(c.headset)},
                {cc::kQueryWaveOutVolume, 16},
                {cc::kQueryWaveInGain, 40}});
        setting(hidden_value::kPhoneControlsVolume, c.volume);
        line().audio_on_headset = static_cast<BYTE>(c.audio_on_headset);
        std::vector<BYTE> b(200, 0xEE);
        auto* st = reinterpret_cast<PHONESTATUS*>(b.data());
        st->dwTotalSize = 200;
        ASSERT_EQ(PhoneGetStatus(hd, st), 0);
        EXPECT_EQ(st->dwStatusFlags, PHONESTATUSFLAGS_CONNECTED);
        EXPECT_EQ(st->dwHandsetHookSwitchMode, c.handset_mode);
        EXPECT_EQ(st->dwSpeakerHookSwitchMode, PHONEHOOKSWITCHMODE_UNKNOWN);
        EXPECT_EQ(st->dwHeadsetHookSwitchMode, c.headset_mode);
        EXPECT_EQ(st->dwHandsetVolume, c.handset_volume);
        EXPECT_EQ(st->dwHeadsetGain, c.headset_gain);
        EXPECT_EQ(st->dwPhoneFeatures, c.features);
        // The fixed 104 bytes and one device-specific DWORD of 4.
        EXPECT_EQ(st->dwNeededSize, 108u);
        EXPECT_EQ(st->dwUsedSize, 108u);
        // That DWORD holds the headset word above the hook word's eight bits: 0x08 * 256 + 0x47 =
        // 0x847 in the first row.
        EXPECT_EQ(words_at(b, st->dwDevSpecificSize, st->dwDevSpecificOffset),
                  std::vector<DWORD>{c.headset * 256 + c.hook});
    }
    PHONESTATUS st{};
    // Room for the fixed part alone: the call succeeds, tells that 108 bytes are needed, and
    // leaves the device-specific word out.
    st.dwTotalSize = 104;
    ASSERT_EQ(PhoneGetStatus(hd, &st), 0);
    EXPECT_EQ(st.dwNeededSize, 108u);
    EXPECT_EQ(st.dwUsedSize, 104u);
    EXPECT_EQ(st.dwDevSpecificSize, 0u);
    st.dwTotalSize = 103;
    EXPECT_EQ(PhoneGetStatus(hd, &st), PHONEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(st.dwNeededSize, 108u);
    // The handle is still the open phone's, so the failure comes from the closed device and has a
    // different code than a wrong handle.
    line().device_open = 0;
    st.dwTotalSize = 104;
    EXPECT_EQ(PhoneGetStatus(hd, &st), PHONEERR_OPERATIONFAILED);
}

// --- open and close ------------------------------------------------------------------

TEST_F(PhoneDeviceTest, OpenAndCloseShareTheDeviceWithTheLine) {
    // The phone opens the device when the line has not, and closes it when the line no longer
    // needs it. With the line open, neither request may reach the hidden application.
    struct Case {
        bool line_open;
        std::size_t opens, closes;
    } cases[] = {{false, 1, 1}, {true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_open);
        // Closes and clears the phone left by the row before. The id counter is not part of the
        // object and runs on, so the new handle differs from the old one.
        InitPhoneData(0, RecordCompletion);
        line().device_open = c.line_open ? 1 : 0;
        // The event procedure goes with the open state: the close test below takes it away to say
        // that the line is closed.
        line().line_event_proc = c.line_open ? RecordLineEvent : nullptr;
        hidden_.clear_blocks();
        HDRVPHONE hd = nullptr;
        ASSERT_EQ(PhoneOpen(0, kTapiPhone, &hd, 0x20000, RecordPhoneEvent), 0);
        // The refused open is given the same hd, and the close further down still works with it,
        // so a refusal must leave the caller's handle as it was.
        EXPECT_EQ(PhoneOpen(0, kTapiPhone, &hd, 0x20000, RecordPhoneEvent), PHONEERR_ALLOCATED);
        EXPECT_EQ(line().device_open, 1);
        EXPECT_EQ(line().htPhone, kTapiPhone);
        EXPECT_EQ(line().phone_event_proc, RecordPhoneEvent);
        EXPECT_EQ(hidden_.count(request_class::kOpenPlug | request_class::kPending), c.opens);
        // Three different values, so that a filter stored in the wrong place shows. The button
        // modes come before the button states in the argument list.
        ASSERT_EQ(PhoneSetStatusMessages(hd, 0x200, 0x8, 0x3), 0);
        EXPECT_EQ(line().phone_state_mask, 0x200u);
        EXPECT_EQ(line().phone_button_mode_mask, 0x8u);
        EXPECT_EQ(line().phone_button_state_mask, 0x3u);
        ASSERT_EQ(PhoneClose(hd), 0);
        EXPECT_EQ(hidden_.count(request_class::kClosePlug | request_class::kPending), c.closes);
        // When the phone closes, the device stays open for a line that still uses it.
        EXPECT_EQ(line().device_open, c.line_open ? 1 : 0);
        EXPECT_EQ(line().phone_event_proc, nullptr);
        EXPECT_EQ(line().phone_state_mask, 0u);
        EXPECT_EQ(ThePhoneData().button_mode_mask, 0u);
        EXPECT_EQ(ThePhoneData().open, 0);
        // The old handle is stale now.
        EXPECT_EQ(PhoneClose(hd), PHONEERR_INVALPHONEHANDLE);
        EXPECT_EQ(PhoneSetStatusMessages(hd, 1, 0, 0), PHONEERR_INVALPHONEHANDLE);
    }
    // The last row leaves the line open. Both fields are put back so that the opens below find a
    // closed device and the last one really sends its request.
    line().line_event_proc = nullptr;
    line().device_open = 0;
    EXPECT_EQ(PhoneOpen(1, kTapiPhone, nullptr, 0x20000, RecordPhoneEvent), PHONEERR_BADDEVICEID);
    EXPECT_EQ(PhoneOpen(0, kTapiPhone, nullptr, 0x10004, RecordPhoneEvent),
              PHONEERR_INCOMPATIBLEAPIVERSION);
    // An open the hidden application refuses leaves the device closed.
    hidden_.set_responder([](const CommandBlock& b) -> std::optional<LRESULT> {
        if (plain_class(b) == request_class::kOpenPlug) return cmd_result::kDeviceClosed;
        return std::nullopt;
    });
    // The provider must not keep a half-finished open: after the refusal neither the device nor
    // the phone may be marked open, or a later open would go wrong.
    EXPECT_EQ(PhoneOpen(0, kTapiPhone, nullptr, 0x20000, RecordPhoneEvent),
              PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(line().device_open, 0);
    EXPECT_EQ(ThePhoneData().open, 0);
}

TEST_F(PhoneDeviceTest, ACloseRefusedFiveTimesKeepsTheDeviceOpen) {
    const HDRVPHONE hd = open_phone();
    // With the line gone the phone is the last user, so its close has to ask the hidden
    // application to close the device.
    line().line_event_proc = nullptr;  // the line is closed
    hidden_.set_responder([](const CommandBlock& b) -> std::optional<LRESULT> {
        if (plain_class(b) == request_class::kClosePlug) return cmd_result::kBusy;
        return std::nullopt;
    });
    EXPECT_EQ(PhoneClose(hd), PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(line().device_open, 1);
    // The close is tried five times while the answer is busy, then given up. The device stays
    // marked as open because it was not closed.
    EXPECT_EQ(hidden_.count(request_class::kClosePlug | request_class::kPending), 5u);
}

TEST_F(PhoneDeviceTest, ExtensionVersionsAndIdentifiersAnswerWithThePhonesCodes) {
    DWORD ext = 7;
    // The phone has no extensions, so 0 is the version it agrees to, and the range 0 to 5 contains
    // it. The range 1 to 5 in the next call does not and is refused.
    EXPECT_EQ(PhoneNegotiateExtVersion(0, 0x20000, 0, 5, &ext), 0);
    EXPECT_EQ(ext, 0u);
    EXPECT_EQ(PhoneNegotiateExtVersion(0, 0x20000, 1, 5, &ext), PHONEERR_INCOMPATIBLEEXTVERSION);
    // An unknown device is a general failure here, while PhoneGetExtensionID below answers the
    // same device ID with PHONEERR_BADDEVICEID.
    EXPECT_EQ(PhoneNegotiateExtVersion(2, 0x20000, 0, 5, &ext), PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(PhoneNegotiateExtVersion(0, 0x10004, 0, 5, &ext), PHONEERR_INCOMPATIBLEAPIVERSION);
    // Filled with other numbers, so that the 0 read below must have been written by the call.
    PHONEEXTENSIONID id{1, 2, 3, 4};
    EXPECT_EQ(PhoneGetExtensionID(2, 0x20000, &id), PHONEERR_BADDEVICEID);
    EXPECT_EQ(PhoneGetExtensionID(0, 0x20000, &id), 0);
    EXPECT_EQ(id.dwExtensionID0, 0u);
    // No phone has been opened in this test yet. Its id is 0, which matches no handle, so any
    // value is refused.
    EXPECT_EQ(PhoneSelectExtVersion(reinterpret_cast<HDRVPHONE>(0x5), 3),
              PHONEERR_INVALPHONEHANDLE);
    const HDRVPHONE hd = open_phone();
    EXPECT_EQ(PhoneSelectExtVersion(hd, 3), 0);
    EXPECT_EQ(PhoneSelectedExtVersion(), 3u);

    std::vector<BYTE> b(64, 0);
    auto* v = reinterpret_cast<VARSTRING*>(b.data());
    v->dwTotalSize = 64;
    ASSERT_EQ(PhoneGetID(hd, v, u"tapi/terminal", 0), 0);
    EXPECT_EQ(words_at(b, v->dwStringSize, v->dwStringOffset), std::vector<DWORD>{0});
    // The phone's device ID is 0 and the line's 5. The answer 5 for "tapi/line" shows that the
    // class picks the line's ID and not the phone's own.
    ThePhoneData().phone_device_id = 0;
    line().line_device_id = 5;
    ASSERT_EQ(PhoneGetID(hd, v, u"tapi/line", 0), 0);
    EXPECT_EQ(words_at(b, v->dwStringSize, v->dwStringOffset), std::vector<DWORD>{5});
    EXPECT_EQ(PhoneGetID(hd, v, u"no/such", 0), PHONEERR_NODEVICE);
    // A structure that is too small gets PHONEERR_INVALPOINTER here, not the
    // PHONEERR_STRUCTURETOOSMALL of the capability, status and button calls.
    v->dwTotalSize = 11;
    EXPECT_EQ(PhoneGetID(hd, v, u"tapi/line", 0), PHONEERR_INVALPOINTER);
    HICON icon = 0;
    EXPECT_EQ(PhoneGetIcon(1, &icon), PHONEERR_BADDEVICEID);
    EXPECT_EQ(PhoneGetIcon(0, &icon), 0);
    EXPECT_EQ(PhoneNotOffered(u"TSPI_phoneGetDisplay", hd), PHONEERR_OPERATIONUNAVAIL);
    EXPECT_TRUE(hidden_.has_line("PvTsp!TSPI_phoneGetDisplay: Exiting phone (OPERATIONUNAVAIL)"));
}

// --- lamp and set data ------------------------------------------------------------

TEST_F(PhoneDeviceTest, TheLampIsTheLastButtonsAndTakesOffOrSteady) {
    const HDRVPHONE hd = open_phone();
    // The checks run from the lamp to the ID to the mode. Without bit 0x10000 the answer is
    // unavailable before the ID counts; 20 is beyond the last button, while 18 is a button but has
    // no lamp. A reply of 0 or of the request's own ID is a success, and both come back as 0; any
    // other reply, even a small positive 1, is a failure.
    struct Case {
        DWORD ext, id, mode;
        LONG reply;  // the hidden application's answer
        LONG result;
        bool sent;
    } cases[] = {
        {0x2402, 19, PHONELAMPMODE_STEADY, 0, PHONEERR_OPERATIONUNAVAIL, false},
        {kFullExt, 20, PHONELAMPMODE_STEADY, 0, PHONEERR_INVALBUTTONLAMPID, false},
        {kFullExt, 18, PHONELAMPMODE_STEADY, 0, PHONEERR_OPERATIONUNAVAIL, false},
        {kFullExt, 19, PHONELAMPMODE_FLASH, 0, PHONEERR_INVALLAMPMODE, false},
        {kFullExt, 19, PHONELAMPMODE_STEADY, 0, 0, true},
        {kFullExt, 19, PHONELAMPMODE_OFF, 0, 0, true},
        {kFullExt, 19, PHONELAMPMODE_STEADY, static_cast<LONG>(kRequest), 0, true},
        // A refusal is no success.
        {kFullExt, 19, PHONELAMPMODE_STEADY, static_cast<LONG>(cmd_result::kDeviceClosed),
         PHONEERR_OPERATIONFAILED, true},
        {kFullExt, 19, PHONELAMPMODE_STEADY, 1, PHONEERR_OPERATIONFAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " mode " << c.mode << " reply " << c.reply);
        words(kFullCaps, c.ext);
        answer({{cc::kGenerateMessageWaiting, c.reply}});
        hidden_.clear_blocks();
        EXPECT_EQ(PhoneSetLamp(kRequest, hd, c.id, c.mode), c.result);
        // Steady is sent as 1 and off as 0. A call refused by the checks must not send anything,
        // while a call refused by the hidden application has sent its command.
        const Commands expected =
            c.sent
                ? Commands{{cc::kGenerateMessageWaiting, c.mode == PHONELAMPMODE_STEADY ? 1u : 0u}}
                : Commands{};
        EXPECT_EQ(device_commands(), expected);
    }
    // The lamp's default result is the request ID.
    words(kFullCaps, kFullExt);
    hidden_.clear_blocks();
    PhoneSetLamp(kRequest, hd, 19, PHONELAMPMODE_STEADY);
    const auto lamp = last_block(cc::kGenerateMessageWaiting);
    ASSERT_TRUE(lamp);
    // This default is why a reply equal to the request ID counts as a success in the table above.
    EXPECT_EQ(lamp->default_result, static_cast<LONG>(kRequest));
    // The lamp's real state is not tracked, so the lamp button answers unknown even after it was
    // just set to steady. The other buttons answer dummy, which tells that they have no lamp.
    DWORD mode = 0;
    EXPECT_EQ(PhoneGetLamp(hd, 19, &mode), 0);
    EXPECT_EQ(mode, PHONELAMPMODE_UNKNOWN);
    EXPECT_EQ(PhoneGetLamp(hd, 3, &mode), 0);
    EXPECT_EQ(mode, PHONELAMPMODE_DUMMY);
    EXPECT_EQ(PhoneGetLamp(hd, 20, &mode), PHONEERR_INVALBUTTONLAMPID);
    // Button 0 exists with these words too, but without a lamp on the device the whole question is
    // refused, before the ID is looked at.
    words(kFullCaps, 0x2402);
    EXPECT_EQ(PhoneGetLamp(hd, 0, &mode), PHONEERR_OPERATIONUNAVAIL);
}

TEST_F(PhoneDeviceTest, SetDataSendsTheSetsCallerIdWithinItsAnnouncedSize) {
    const HDRVPHONE hd = open_phone();
    const std::string text = "5551234|01021530|JOHN";
    // 111 is the size announced in the capabilities, so these two texts lie right at the limit and
    // one byte beyond it.
    const std::string longest(111, '7');
    const std::string too_long(112, '7');
    // The rows follow the order of the checks: a device without the lamp bit 0x10000 refuses the
    // call, then the data ID must be 0, then the size must fit. A refused reply from the hidden
    // application comes last, after the command has gone out.
    struct Case {
        DWORD ext, data_id;
        const std::string* data;
        LONG reply;
        LONG result;
        bool sent;
    } cases[] = {
        {0x2402, 0, &text, 0, PHONEERR_OPERATIONUNAVAIL, false},
        {kFullExt, 1, &text, 0, PHONEERR_INVALDATAID, false},
        {kFullExt, 0, &too_long, 0, PHONEERR_INVALPARAM, false},
        {kFullExt, 0, &longest, 0, 0, true},
        {kFullExt, 0, &text, 0, 0, true},
        {kFullExt, 0, &text, static_cast<LONG>(cmd_result::kDeviceClosed), PHONEERR_OPERATIONFAILED,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.data->size() << " reply " << c.reply);
        words(kFullCaps, c.ext);
        answer({{cc::kGenerateCallerId, c.reply}});
        hidden_.clear_blocks();
        // The size leaves out the string's closing zero, so the first text goes out with 21 bytes
        // and the same 21 is the command's parameter.
        EXPECT_EQ(PhoneSetData(kRequest, hd, c.data_id, c.data->data(),
                               static_cast<DWORD>(c.data->size())),
                  c.result);
        const Commands expected =
            c.sent ? Commands{{cc::kGenerateCallerId, static_cast<DWORD>(c.data->size())}}
                   : Commands{};
        EXPECT_EQ(device_commands(), expected);
        if (c.sent) {
            const auto b = last_block(cc::kGenerateCallerId);
            ASSERT_TRUE(b);
            // Compares the text in the block with the whole input, which would show a text cut
            // short at the longest size.
            EXPECT_EQ(block_text(*b), *c.data);
        }
    }
}

TEST(PhoneDeviceWithoutLink, TheLampAndTheRingAnswerNoDriver) {
    mv::testing::ScopedTestRoot root;
    SetNegotiatedTspiVersion(0x20000);
    InitLineData(0, nullptr);
    InitPhoneData(0, nullptr);
    // With the device already marked open, PhoneOpen has no open request to send and succeeds
    // without the hidden application.
    TheLineData().device_open = 1;
    TheLineData().capabilities = kFullCaps;
    TheLineData().ext_capabilities = kFullExt;
    HDRVPHONE hd = nullptr;
    ASSERT_EQ(PhoneOpen(0, kTapiPhone, &hd, 0x20000, RecordPhoneEvent), 0);
    // An unreachable application has its own code, distinct from the PHONEERR_OPERATIONFAILED that
    // a refused command gives.
    EXPECT_EQ(PhoneSetLamp(kRequest, hd, 19, PHONELAMPMODE_STEADY), PHONEERR_NODRIVER);
    EXPECT_EQ(PhoneSetRing(kRequest, hd, 1, 0), PHONEERR_NODRIVER);
    EXPECT_EQ(PhoneDevSpecific(kRequest, hd, "0014", 5), PHONEERR_NODRIVER);
    // The negotiated version outlives the test, so it is put back as the fixture's TearDown does.
    SetNegotiatedTspiVersion(0);
}

// --- ring, gain and volume -----------------------------------------------------------

TEST_F(PhoneDeviceTest, RingModesGoUpToTheDistinctiveRingsTheDeviceCounts) {
    const HDRVPHONE hd = open_phone();
    // Mode 0 stops the ringing, and mode n starts ring n - 1, so mode 3 is sent as 2. The highest
    // mode is the device's ring count, but mode 1 is there even when the count is 0. Without bit
    // 0x10000 in the extended word the count of 3 is not used and mode 2 is refused. The first row
    // lacks the ringer bit 0x04000000 and is refused altogether.
    struct Case {
        DWORD caps, ext;
        LONG rings;  // the answer of query 4324
        DWORD mode;
        LONG result;
        Commands sent;
    } cases[] = {
        {0x83010051u, kFullExt, 3, 1, PHONEERR_OPERATIONUNAVAIL, {}},
        {kFullCaps, kFullExt, 3, 0, static_cast<LONG>(kRequest), {{dc::kStopRingingSet, 0}}},
        {kFullCaps, kFullExt, 3, 1, static_cast<LONG>(kRequest), {{dc::kStartRingingSet, 0}}},
        {kFullCaps, kFullExt, 3, 3, static_cast<LONG>(kRequest), {{dc::kStartRingingSet, 2}}},
        {kFullCaps, kFullExt, 3, 4, PHONEERR_INVALRINGMODE, {}},
        {kFullCaps, 0x2402, 3, 2, PHONEERR_INVALRINGMODE, {}},
        {kFullCaps, kFullExt, 0, 1, static_cast<LONG>(kRequest), {{dc::kStartRingingSet, 0}}},
        {kFullCaps, kFullExt, 0, 2, PHONEERR_INVALRINGMODE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.caps << " mode " << c.mode);
        words(c.caps, c.ext);
        answer({{cc::kDistinctiveRingCount, c.rings}});
        // The ring mode stays in the phone object from one row to the next, so it is cleared to
        // keep the rows apart.
        ThePhoneData().ring_mode = 0;
        hidden_.clear_blocks();
        ResetTapiRecorder();
        // The volume 0x1234 is accepted but not kept: the ring reads back with full volume below.
        EXPECT_EQ(PhoneSetRing(kRequest, hd, c.mode, 0x1234), c.result);
        EXPECT_EQ(device_commands(), c.sent);
        // A refused ring has neither a completion nor a new mode to read back.
        if (c.result != static_cast<LONG>(kRequest)) continue;
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].result, 0);
        DWORD mode = 9, volume = 9;
        ASSERT_EQ(PhoneGetRing(hd, &mode, &volume), 0);
        EXPECT_EQ(mode, c.mode);
        // The ring volume follows from the mode alone: 0xFFFF for a mode other than 0, and 0 when
        // not ringing.
        EXPECT_EQ(volume, c.mode ? 0xFFFFu : 0u);
    }
    words(0x83010051u, kFullExt);
    // The 9s show that both outputs are written with 0 even though the call is refused.
    DWORD mode = 9, volume = 9;
    EXPECT_EQ(PhoneGetRing(hd, &mode, &volume), PHONEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(volume, 0u);
}

TEST_F(PhoneDeviceTest, GainAndVolumeAreGatedByTheSettingAndScaledToTheDevice) {
    // The filter takes one state from the gain pair and one from the volume pair. Each set below
    // should then raise exactly one message, although it could tell of handset and headset both.
    const HDRVPHONE hd = open_phone(PHONESTATE_HANDSETGAIN | PHONESTATE_HEADSETVOLUME);
    // Half and full level: 16 of 32 reads as 32768, and 32 as 65535, since 65536 would lie outside
    // TAPI's range.
    answer({{cc::kQueryWaveInGain, 16}, {cc::kQueryWaveOutVolume, 32}});
    // Without the setting: 0xFFFF without asking the device, and no set.
    setting(hidden_value::kPhoneControlsVolume, 0);
    DWORD value = 0;
    EXPECT_EQ(PhoneGetGain(hd, PHONEHOOKSWITCHDEV_HANDSET, &value), 0);
    EXPECT_EQ(value, 0xFFFFu);
    EXPECT_EQ(PhoneGetVolume(hd, PHONEHOOKSWITCHDEV_HEADSET, &value), 0);
    EXPECT_EQ(value, 0xFFFFu);
    // The answer must not cost a question to the device while the setting is off. The test asks
    // sent here because device_commands would hide some queries.
    EXPECT_FALSE(sent(cc::kQueryWaveInGain));
    EXPECT_FALSE(sent(cc::kQueryWaveOutVolume));
    EXPECT_EQ(PhoneSetGain(kRequest, hd, PHONEHOOKSWITCHDEV_HANDSET, 100),
              PHONEERR_OPERATIONUNAVAIL);
    EXPECT_TRUE(hidden_.has_line("PvTsp!TSPI_phoneSetGain: Exiting phone (OPERATIONUNAVAIL-1)"));
    EXPECT_TRUE(device_commands().empty());

    setting(hidden_value::kPhoneControlsVolume, 1);
    EXPECT_EQ(PhoneGetGain(hd, PHONEHOOKSWITCHDEV_HANDSET, &value), 0);
    EXPECT_EQ(value, 32768u);
    EXPECT_EQ(PhoneGetVolume(hd, PHONEHOOKSWITCHDEV_HANDSET, &value), 0);
    EXPECT_EQ(value, 65535u);
    // One level spans 2048 values, and a value goes to the nearest level: 1000 is below the half
    // step of 1024 and gives 0, 1024 gives 1, and 32768 gives 16. 65535 rounds up to the top level
    // 32, and 0x10000, one above TAPI's range, does not go beyond it.
    struct Case {
        bool gain;
        DWORD value, level;
    } cases[] = {{true, 65535, 32}, {true, 0, 0},     {true, 32768, 16},
                 {false, 1000, 0},  {false, 1024, 1}, {false, 0x10000, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.gain << " " << c.value);
        hidden_.clear_blocks();
        ResetTapiRecorder();
        const LONG rc = c.gain ? PhoneSetGain(kRequest, hd, PHONEHOOKSWITCHDEV_HANDSET, c.value)
                               : PhoneSetVolume(kRequest, hd, PHONEHOOKSWITCHDEV_HANDSET, c.value);
        EXPECT_EQ(rc, static_cast<LONG>(kRequest));
        EXPECT_EQ(device_commands(),
                  (Commands{{c.gain ? dc::kWaveInGainLevel : dc::kWaveOutVolumeLevel, c.level}}));
        // Only the states the filter holds are told, after the completion.
        const auto states = phone_states();
        ASSERT_EQ(states.size(), 1u);
        // The volume was set on the handset, yet the message names the headset's volume: the set
        // tells both states and the filter lets this one through.
        EXPECT_EQ(states[0].first, c.gain ? PHONESTATE_HANDSETGAIN : PHONESTATE_HEADSETVOLUME);
        // The message carries the value as TAPI gave it, not the level the device got: 1000 is
        // told as 1000 although level 0 was sent.
        EXPECT_EQ(states[0].second, c.value);
        ASSERT_EQ(Completions().size(), 1u);
    }
    // The phone's handle stays good, so these calls get past the handle check and fail on the
    // closed device.
    line().device_open = 0;
    EXPECT_EQ(PhoneGetGain(hd, 1, &value), PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(PhoneSetVolume(kRequest, hd, 1, 5), PHONEERR_OPERATIONFAILED);
}

// --- hook switch ------------------------------------------------------------------

TEST_F(PhoneDeviceTest, HookSwitchesTheHandsetBeforeTheHeadset) {
    const HDRVPHONE hd = open_phone(PHONESTATE_HANDSETHOOKSWITCH | PHONESTATE_HEADSETHOOKSWITCH);
    constexpr DWORD H = PHONEHOOKSWITCHDEV_HANDSET, S = PHONEHOOKSWITCHDEV_HEADSET;
    constexpr DWORD ON = PHONEHOOKSWITCHMODE_ONHOOK, MS = PHONEHOOKSWITCHMODE_MICSPEAKER;
    using States = std::vector<std::pair<DWORD, DWORD_PTR>>;
    // The device bits are handled one after the other, handset first, and a failure stops the call
    // without undoing what was done. In "both, no headset in" the handset is already off hook and
    // its state told when the headset is refused. Putting the headset on hook works without one
    // plugged in, because it just moves the audio to the handset. The unknown mode sends no
    // command but is still told. Handset switching needs bit 0x2000 of the extended word, headset
    // switching bit 0x2.
    struct Case {
        const char* what;
        DWORD caps, ext, devices, mode, headset_word;
        LONG fail_command;  // a command the hidden application refuses
        LONG result;
        Commands sent;
        States states;
        bool off_hook;
    } cases[] = {
        {"speaker", kFullCaps, kFullExt, 2, MS, 8, 0, PHONEERR_INVALHOOKSWITCHDEV, {}, {}, false},
        {"mic only", kFullCaps, kFullExt, H, 2, 8, 0, PHONEERR_INVALHOOKSWITCHMODE, {}, {}, false},
        {"no set", 0x87010050u, kFullExt, H, MS, 8, 0, PHONEERR_INVALHOOKSWITCHDEV, {}, {}, false},
        {"no switching", kFullCaps, 0x10402, H, MS, 8, 0, PHONEERR_OPERATIONUNAVAIL, {}, {}, false},
        {"handset off",
         kFullCaps,
         kFullExt,
         H,
         MS,
         8,
         0,
         static_cast<LONG>(kRequest),
         {{dc::kHandsetOffHook, 0}},
         {{0x200, MS}},
         true},
        {"handset on",
         kFullCaps,
         kFullExt,
         H,
         ON,
         8,
         0,
         static_cast<LONG>(kRequest),
         {{dc::kHandsetOnHook, 0}},
         {{0x200, ON}},
         false},
        {"handset unknown",
         kFullCaps,
         kFullExt,
         H,
         PHONEHOOKSWITCHMODE_UNKNOWN,
         8,
         0,
         static_cast<LONG>(kRequest),
         {},
         {{0x200, PHONEHOOKSWITCHMODE_UNKNOWN}},
         false},
        {"both",
         kFullCaps,
         kFullExt,
         H | S,
         MS,
         8,
         0,
         static_cast<LONG>(kRequest),
         {{dc::kHandsetOffHook, 0}, {dc::kAudioToHeadset, 0}},
         {{0x200, MS}, {0x8000, MS}},
         true},
        {"both, no headset in",
         kFullCaps,
         kFullExt,
         H | S,
         MS,
         0x18,
         0,
         PHONEERR_OPERATIONUNAVAIL,
         {{dc::kHandsetOffHook, 0}},
         {{0x200, MS}},
         true},
        {"headset on, none in",
         kFullCaps,
         kFullExt,
         S,
         ON,
         0x18,
         0,
         static_cast<LONG>(kRequest),
         {{dc::kAudioToHandset, 0}},
         {{0x8000, ON}},
         false},
        {"headset, no switching",
         kFullCaps,
         0x12400,
         S,
         ON,
         8,
         0,
         PHONEERR_OPERATIONUNAVAIL,
         {},
         {},
         false},
        {"headset, none on the device",
         0x87010001u,
         kFullExt,
         S,
         ON,
         8,
         0,
         PHONEERR_INVALHOOKSWITCHDEV,
         {},
         {},
         false},
        {"no device", kFullCaps, kFullExt, 0, MS, 8, 0, PHONEERR_INVALHOOKSWITCHDEV, {}, {}, false},
        {"refused",
         kFullCaps,
         kFullExt,
         H,
         MS,
         8,
         static_cast<LONG>(dc::kHandsetOffHook),
         PHONEERR_OPERATIONFAILED,
         {{dc::kHandsetOffHook, 0}},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        words(c.caps, c.ext);
        std::map<DWORD, LONG> answers{{dc::kQueryHeadsetStatus, static_cast<LONG>(c.headset_word)}};
        // A fail_command of 0 means that no command is refused. Otherwise that command alone gets
        // a closed device as its answer.
        if (c.fail_command)
            answers[static_cast<DWORD>(c.fail_command)] =
                static_cast<LONG>(cmd_result::kDeviceClosed);
        answer(answers);
        // The handset's hook state is kept by the provider and survives a row, so each row starts
        // on hook.
        SetHandsetOffHook(false);
        hidden_.clear_blocks();
        ResetTapiRecorder();
        EXPECT_EQ(PhoneSetHookSwitch(kRequest, hd, c.devices, c.mode), c.result);
        EXPECT_EQ(device_commands(), c.sent);
        EXPECT_EQ(phone_states(), c.states);
        EXPECT_EQ(HandsetOffHook(), c.off_hook);
        // A request is answered once: by its completion when the request ID came back, or by the
        // error code with no completion.
        EXPECT_EQ(Completions().size(), c.result == static_cast<LONG>(kRequest) ? 1u : 0u);
        DWORD devices = 0;
        ASSERT_EQ(PhoneGetHookSwitch(hd, &devices), 0);
        // Checks just the handset bit, because the headset bit also depends on where the line
        // object says the audio runs, which these rows do not set.
        EXPECT_EQ((devices & H) != 0, c.off_hook);
        if (c.result == static_cast<LONG>(kRequest)) {
            EXPECT_TRUE(
                hidden_.has_line("PvTsp TSPI_phoneSetHookSwitch: SetHookSwitch Completed!!!"));
        }
        if (std::string(c.what) == "both, no headset in") {
            EXPECT_TRUE(hidden_.has_line(
                "PvTsp!TSPI_phoneSetHookSwitch: Exiting phone (OPERATIONUNAVAIL-Not in)"));
        }
    }
    // Without the filter's bits nothing is told.
    ASSERT_EQ(PhoneSetStatusMessages(hd, 0, 0, 0), 0);
    words(kFullCaps, kFullExt);
    ResetTapiRecorder();
    EXPECT_EQ(PhoneSetHookSwitch(kRequest, hd, H, ON), static_cast<LONG>(kRequest));
    EXPECT_TRUE(phone_states().empty());
}

TEST_F(PhoneDeviceTest, TheHookSwitchReadsTheSetAndAHeadsetInUse) {
    const HDRVPHONE hd = open_phone();
    constexpr DWORD H = PHONEHOOKSWITCHDEV_HANDSET, S = PHONEHOOKSWITCHDEV_HEADSET;
    // The handset bit comes from the remembered hook state. The headset bit needs three things
    // together: a headset connection in the capability word, one plugged in (bit 0x10 of the
    // headset word clear), and the audio on it. The last two rows each take one of them away.
    struct Case {
        bool off_hook;
        DWORD caps, headset_word;
        BYTE audio_on_headset;
        DWORD devices;
    } cases[] = {
        {false, kFullCaps, 0x08, 0, 0},    {true, kFullCaps, 0x08, 0, H},
        {true, kFullCaps, 0x08, 1, H | S}, {false, kFullCaps, 0x08, 1, S},
        {false, kFullCaps, 0x18, 1, 0},    // none plugged in
        {false, 0x87010001u, 0x08, 1, 0},  // a device without headsets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.off_hook << std::hex << " " << c.caps << " "
                                          << c.headset_word << " " << int(c.audio_on_headset));
        words(c.caps, kFullExt);
        answer({{dc::kQueryHeadsetStatus, static_cast<LONG>(c.headset_word)}});
        SetHandsetOffHook(c.off_hook);
        line().audio_on_headset = c.audio_on_headset;
        // Starts with bits set, so that a 0 in the result must have been written by the call.
        DWORD devices = 0xFF;
        ASSERT_EQ(PhoneGetHookSwitch(hd, &devices), 0);
        EXPECT_EQ(devices, c.devices);
    }
    line().device_open = 0;
    DWORD devices = 0;
    EXPECT_EQ(PhoneGetHookSwitch(hd, &devices), PHONEERR_OPERATIONFAILED);
}

// --- device-specific texts ------------------------------------------------------------

TEST_F(PhoneDeviceTest, DeviceSpecificTextsSetTheFilterOrSendADeviceCommand) {
    const HDRVPHONE hd = open_phone();
    // A text is four hex digits for the command, then optionally a separator and four digits for
    // the parameter, then a separator and a string: "00fe-0a0B" sends 0xFE with 0x0A0B. Commands
    // must lie from 1 to 0xFF, so "0100" and "0000" are refused. A digit that is not hex reads as
    // 0, which makes "zz14" command 20. A parameter cut short or a wrong separator refuses the
    // whole text. "Notify" in any case sets the filter instead, and takes a value from two digits;
    // with one digit or none it is 0.
    struct Case {
        std::string text;
        DWORD size;  // 0: the text with its terminator
        LONG result;
        Commands sent;
        int filter;  // -1: unchanged
        const char* data;
    } cases[] = {
        {"0014", 0, static_cast<LONG>(kRequest), {{20, 0}}, -1, nullptr},
        {"00fe-0a0B", 0, static_cast<LONG>(kRequest), {{0xFE, 0x0A0B}}, -1, nullptr},
        {"0014,0001\\ring text", 0, static_cast<LONG>(kRequest), {{20, 1}}, -1, "ring text"},
        {"0014 0001-", 0, static_cast<LONG>(kRequest), {{20, 1}}, -1, ""},
        {"zz14", 0, static_cast<LONG>(kRequest), {{20, 0}}, -1, nullptr},
        // System commands stay the hidden application's.
        {"1092-0005", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"0100", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"1092x0005", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"0014-01", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"0014-0001x", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"0000", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"001", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"", 0, PHONEERR_OPERATIONUNAVAIL, {}, -1, nullptr},
        {"NotifyFF", 0, static_cast<LONG>(kRequest), {}, 0xFF, nullptr},
        {"NOTIFY7b", 0, static_cast<LONG>(kRequest), {}, 0x7B, nullptr},
        {"notify", 0, static_cast<LONG>(kRequest), {}, 0, nullptr},
        {"NotifyF", 0, static_cast<LONG>(kRequest), {}, 0, nullptr},
        // Read within the size: what lies beyond it is not the text's.
        {"0014-0002 tail", 4, static_cast<LONG>(kRequest), {{20, 0}}, -1, nullptr},
        {"NotifyFF", 7, static_cast<LONG>(kRequest), {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.size));
        // A value that no row sets, so that an untouched filter can be told from one set to 0.
        line().devspecific_filter = 0x11;
        hidden_.clear_blocks();
        ResetTapiRecorder();
        // The terminator is counted, as a caller passing a C string would do. The two rows with a
        // size of their own cut the text: 4 leaves "0014" with no parameter, and 7 leaves
        // "NotifyF", which sets 0.
        const DWORD size = c.size ? c.size : static_cast<DWORD>(c.text.size() + 1);
        EXPECT_EQ(PhoneDevSpecific(kRequest, hd, c.text.data(), size), c.result);
        EXPECT_EQ(device_commands(), c.sent);
        EXPECT_EQ(line().devspecific_filter, c.filter < 0 ? 0x11 : c.filter);
        if (!c.sent.empty()) {
            const auto b = last_block(c.sent[0].first);
            ASSERT_TRUE(b);
            // The length includes the closing zero: "ring text" gives 10. An empty string after
            // the last separator gives 1, which differs from no string at all, which gives 0.
            EXPECT_EQ(b->data_length, c.data ? std::strlen(c.data) + 1 : 0u);
            if (c.data) {
                EXPECT_EQ(block_text(*b), c.data);
            }
        }
        // Setting the filter sends no command but completes the request just as a device command
        // does.
        EXPECT_EQ(Completions().size(), c.result == static_cast<LONG>(kRequest) ? 1u : 0u);
        if (c.result == PHONEERR_OPERATIONUNAVAIL) {
            EXPECT_TRUE(
                hidden_.has_line("PvTsp!TSPI_phoneDevSpecific: Exiting phone (OPERATIONUNAVAIL)"));
        }
    }
    // A null text is refused by its pointer even though the size says that there are four bytes to
    // read.
    EXPECT_EQ(PhoneDevSpecific(kRequest, hd, nullptr, 4), PHONEERR_INVALPOINTER);
    EXPECT_EQ(PhoneDevSpecific(kRequest, reinterpret_cast<HDRVPHONE>(0x3), "0014", 5),
              PHONEERR_INVALPHONEHANDLE);
}

}  // namespace
}  // namespace mv::tsp::testing
