// TAPI locations, the PBX bound to the current one, the PBX definition's
// loading rules and the user PBX commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "tsp/pbx_definition.h"
#include "tsp/pbx_user_command.h"
#include "tsp/tapi_location.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"

namespace mv::tsp {
namespace {

// Must match the number at the end of kProvider, the key under which the tests store the PBX of a
// location.
constexpr DWORD kProviderId = 3;
constexpr const char* kLocations =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
constexpr const char* kProvider =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider3";
constexpr const char* kHidden = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
constexpr const char* kPbxRoot = "SOFTWARE\\Porvent\\Lumora\\Pbx";

// A failed ASSERT in a helper returns from the helper only: the failure is recorded, but the
// calling test goes on.
void set_dword(const std::string& path, const char* name, DWORD value) {
    ASSERT_TRUE(testing::SetMachineDword(path, name, value));
}
void set_text(const std::string& path, const char* name, const std::string& text) {
    ASSERT_TRUE(testing::SetMachineText(path, name, text));
}
// The two markers tell a missing key from a missing value, and neither can be mistaken for a text
// the tests store. The buffer starts zeroed, so a short value is terminated even if it was stored
// without a terminator.
std::string stored_text(const std::string& path, const char* name) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return "<no key>";
    char text[128] = {};
    DWORD size = sizeof text;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return rc == 0 ? text : "<missing>";
}
using testing::Narrow;

class PbxTest : public ::testing::Test {
  protected:
    // NULL mode and the administrator flag belong to the process, not to the registry root, so a
    // test that changes them would affect those that follow. The loaded PBX record also outlives a
    // test, which is why tests call load() before they look at it.
    void TearDown() override {
        SetNullPbxMode(false);
        platform::set_session_administrator(true);
    }
    // A version-2 location list with these IDs (names "Place<ID>", tone
    // dialing on the even ones) and the current one.
    void locations(const std::vector<DWORD>& ids, DWORD current) {
        set_dword(kLocations, "LocationListVersion", 2);
        set_dword(kLocations, "CurrentID", current);
        for (DWORD id : ids) {
            const std::string sub = std::string(kLocations) + "\\Location" + std::to_string(id);
            set_text(sub, "Name", "Place" + std::to_string(id));
            set_dword(sub, "Flags", id % 2 == 0 ? 1 : 0);
        }
    }
    // The current location (ID 1) uses the PBX `name`.
    void use_pbx(const std::string& name) {
        locations({1}, 1);
        // The suffix 1 is the ID of the location made above; under another number the PBX would
        // not belong to the current location.
        set_text(kProvider, "LocPbx1", name);
    }
    std::string pbx_path(const std::string& name) { return std::string(kPbxRoot) + "\\" + name; }
    // Goes through the shared record as the program does, so a load also sees what the previous
    // one left there.
    PbxDefinition load() {
        PvGetLocationInfo(kProviderId);
        return CurrentPbxDefinition();
    }

    // Constructed anew for each test, so no registry value carries over from one to the next.
    mv::testing::ScopedTestRoot root_;
};

TEST_F(PbxTest, TheCurrentLocationByListVersion) {
    // Both IDs are even, so both locations start with tone dialing.
    locations({0, 12}, 12);
    WCHAR name[32];
    DWORD id = 0;
    ASSERT_TRUE(FindCurrentLocation(name, 32, &id));
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(Narrow(name), "Place12");
    EXPECT_EQ(GetToneOrPulse(), u'T');
    // Zero is a valid location ID and must not be taken for "no location".
    set_dword(kLocations, "CurrentID", 0);
    ASSERT_TRUE(FindCurrentLocation(name, 32, &id));
    EXPECT_EQ(id, 0u);
    set_dword(std::string(kLocations) + "\\Location0", "Flags", 0);
    EXPECT_EQ(GetToneOrPulse(), u'P');
    // No sub-key "Location5" exists, so the current ID leads nowhere.
    set_dword(kLocations, "CurrentID", 5);
    EXPECT_FALSE(FindCurrentLocation(name, 32, &id));
    EXPECT_EQ(GetToneOrPulse(), u'T');  // no current location: tone

    // Other list versions keep the ID in each sub-key; names carry none.
    set_dword(kLocations, "LocationListVersion", 1);
    set_dword(std::string(kLocations) + "\\Work", "ID", 5);
    set_text(std::string(kLocations) + "\\Work", "Name", "Office");
    ASSERT_TRUE(FindCurrentLocation(name, 32, &id));
    EXPECT_EQ(Narrow(name), "Office");
    // A location without flags means pulse, while having no location at all means tone, as checked
    // above.
    EXPECT_EQ(GetToneOrPulse(), u'P');  // no flags
}

TEST_F(PbxTest, NoLocationListMeansNoLocation) {
    // 77 is a marker: a failed lookup must leave the caller's ID as it was.
    DWORD id = 77;
    EXPECT_FALSE(FindCurrentLocation(nullptr, 0, &id));
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(GetToneOrPulse(), u'T');
    // A version-2 sub-key whose name has no number after "Location" is none.
    set_dword(kLocations, "LocationListVersion", 2);
    // Zero is the telling value here, because a suffix such as "X" wrongly converted to the number
    // 0 would match it.
    set_dword(kLocations, "CurrentID", 0);
    set_text(std::string(kLocations) + "\\LocationX", "Name", "Odd");
    set_text(std::string(kLocations) + "\\Loc", "Name", "Short");
    EXPECT_FALSE(FindCurrentLocation(nullptr, 0, &id));
}

TEST_F(PbxTest, ThePbxOfTheLocationAndThePolicy) {
    struct Case {
        const char* loc_pbx;
        const char* policy;  // null: not set
        bool in_use;
    };
    // "None" in any letter case and an empty name mean no PBX. The policies "blocked" and
    // "DISABLED" turn off even a named PBX, while "ASK USER" or a PBX name leaves it in use.
    const Case cases[] = {
        {"Meridian", nullptr, true},    {"none", nullptr, false},
        {"NONE", nullptr, false},       {"", nullptr, false},
        {"Meridian", "blocked", false}, {"Meridian", "DISABLED", false},
        {"Meridian", "ASK USER", true}, {"Meridian", "Meridian", true},
    };
    for (const auto& c : cases) {
        // A fresh root for each case keeps the policy of one from deciding the next.
        mv::testing::ScopedTestRoot fresh;
        use_pbx(c.loc_pbx);
        if (c.policy) set_text(kHidden, "When installing: Predefined PBX", c.policy);
        WCHAR name[64];
        EXPECT_EQ(GetLocationPbx(kProviderId, name, 64), c.in_use) << c.loc_pbx << " " << c.policy;
        // When the policy refuses the PBX, the name must be emptied too, so that a caller cannot
        // pick up "Meridian" from the buffer.
        if (!c.in_use && c.policy) {
            EXPECT_EQ(name[0], 0);
        }
    }
    WCHAR name[64];
    // The cases wrote only to their own roots, so the test's own root still has no location list.
    EXPECT_FALSE(GetLocationPbx(kProviderId, name, 64));  // no location at all
}

TEST_F(PbxTest, DefaultsFollowTheSlotsTheyName) {
    use_pbx("Meridian");
    const std::string p = pbx_path("Meridian");
    // UnHold is the default of CancelTrans and CancelConf, which are in turn the defaults of their
    // variants, so this one value must travel two steps.
    set_text(p, "UnHold", "F8");
    // Set to differ from CancelTrans, to show that the two EX variants do not take their default
    // from this slot.
    set_text(p, "CancelTransAD", "F9");
    set_text(p, "BlindTransfer", "F1,^T");
    // 31 characters is the longest value that loads; the next line goes one over.
    set_text(p, "Hold", std::string(31, 'h'));
    set_text(p, "Pickup", std::string(32, 'p'));  // too long: its default
    const PbxDefinition pbx = load();
    EXPECT_EQ(Narrow(pbx.name), "Meridian");
    EXPECT_EQ(Narrow(pbx.slots[kPbxCancelTrans]), "F8");
    EXPECT_EQ(Narrow(pbx.slots[kPbxCancelTransAd]), "F9");
    EXPECT_EQ(Narrow(pbx.slots[kPbxCancelTransEx]), "F8");
    EXPECT_EQ(Narrow(pbx.slots[kPbxCancelTransAdEx]), "F8");
    EXPECT_EQ(Narrow(pbx.slots[kPbxCancelConf]), "F8");
    EXPECT_EQ(Narrow(pbx.slots[kPbxCancelConfAdEx]), "F8");
    EXPECT_EQ(Narrow(pbx.slots[kPbxBlindTransferEx]), "F1,^T");
    // Its default is SwapTrans, which is not set either, so the empty text is passed on.
    EXPECT_EQ(Narrow(pbx.slots[kPbxSwapTransEx]), "");
    EXPECT_EQ(Narrow(pbx.slots[kPbxHold]), std::string(31, 'h'));
    EXPECT_EQ(Narrow(pbx.slots[kPbxPickup]), "");
    EXPECT_EQ(pbx.max_in_conf, 3);
}

TEST_F(PbxTest, DropWaitingFollowsTheHiddenSetting) {
    use_pbx("Meridian");
    set_text(pbx_path("Meridian"), "SwapWaiting", "!");
    EXPECT_EQ(Narrow(load().slots[kPbxDropWaiting]), "");  // default: drop drops both
    // The setting has to be stored as 0 to get the copy of SwapWaiting, because a missing value
    // counts as on.
    set_dword(kHidden, "TAPI: Call-Waiting - Active call drop drops both", 0);
    EXPECT_EQ(Narrow(load().slots[kPbxDropWaiting]), "!");
}

TEST_F(PbxTest, ConferenceSize) {
    struct Case {
        const char* value;  // null: missing
        LONG size;
    };
    // "25" is above the limit and becomes 10, and "10" is the limit itself. Text that is no number
    // gives the default of 3, just like an empty or missing value.
    for (const auto& c : {Case{"25", 10}, Case{"", 3}, Case{nullptr, 3}, Case{"4", 4},
                          Case{"10", 10}, Case{"abc", 3}}) {
        mv::testing::ScopedTestRoot fresh;
        use_pbx("Meridian");
        // The missing case writes another value instead, so that the PBX's key exists and only
        // "MaxInConf" is absent from it.
        if (c.value)
            set_text(pbx_path("Meridian"), "MaxInConf", c.value);
        else
            set_text(pbx_path("Meridian"), "Hold", "x");
        EXPECT_EQ(load().max_in_conf, c.size) << (c.value ? c.value : "missing");
    }
}

TEST_F(PbxTest, ANameLongerThanItsSlotLoadsNoPbx) {
    // One character more than the 31 that fit in the record's name.
    const std::string long_name(32, 'n');
    use_pbx(long_name);
    // Gives the key a command that would show up if the PBX were loaded after all.
    set_text(pbx_path(long_name), "Hold", "F2");
    WCHAR name[64];
    // The lookup itself succeeds with this larger buffer, so the refusal checked below comes from
    // the loading step.
    EXPECT_TRUE(GetLocationPbx(kProviderId, name, 64));
    const PbxDefinition pbx = load();
    EXPECT_EQ(pbx.name[0], 0);
    EXPECT_EQ(pbx.slots[kPbxHold][0], 0);
}

TEST_F(PbxTest, WithoutPbxOnlyCallWaitingRemains) {
    locations({1}, 1);
    // Nothing is set under the hidden key yet, and a missing "Handle Call-Waiting" counts as off,
    // so even the call-waiting slots are empty.
    PbxDefinition pbx = load();
    for (const auto& slot : pbx.slots) EXPECT_EQ(slot[0], 0);
    set_dword(kHidden, "TAPI: Handle Call-Waiting", 1);
    // Only the swap command is stored; the answer command is left out to bring in its default.
    set_text(kHidden, "TAPI: Swap Call-Waiting", "!,^S");
    set_dword(kHidden, "TAPI: Call-Waiting - Active call drop drops both", 0);
    pbx = load();
    EXPECT_EQ(Narrow(pbx.slots[kPbxPickupWaiting]), "!");  // the flash-hook default
    EXPECT_EQ(Narrow(pbx.slots[kPbxSwapWaiting]), "!,^S");
    EXPECT_EQ(Narrow(pbx.slots[kPbxDropWaiting]), "!,^S");
    EXPECT_EQ(pbx.slots[kPbxHold][0], 0);
    EXPECT_EQ(pbx.name[0], 0);
}

TEST_F(PbxTest, NullPbxModeOffersEverythingAndDoesNothing) {
    use_pbx("Meridian");
    set_text(pbx_path("Meridian"), "LocalPrefix", "9");
    set_text(pbx_path("Meridian"), "User1", "F5");
    set_text(pbx_path("Meridian"), "Hold", "F2");
    // This load fills the shared record. NULL mode reads no registry values for the slots, so the
    // prefix and user command checked below can only come from here.
    load();
    SetNullPbxMode(true);
    // The second round starts from a record that is already the NULL PBX and must still keep the
    // slots outside the blanked range.
    for (int round = 0; round < 2; ++round) {
        const PbxDefinition pbx = load();
        EXPECT_EQ(Narrow(pbx.name), "(NULL)");
        for (int i = kPbxHold; i <= kPbxRemoveFromConf; ++i) EXPECT_EQ(Narrow(pbx.slots[i]), " ");
        EXPECT_EQ(Narrow(pbx.slots[kPbxLocalPrefix]), "9");
        EXPECT_EQ(Narrow(pbx.slots[kPbxUser1]), "F5");
    }
    SetNullPbxMode(false);
    // Leaving the mode does not bring the old record back; the command returns because it is read
    // from the registry again.
    EXPECT_EQ(Narrow(load().slots[kPbxHold]), "F2");
}

TEST_F(PbxTest, CommandsThatCount) {
    // A new record is all zeros, so the eight characters copied in below are terminated without
    // further work.
    PbxDefinition pbx;
    std::u16string disabled = u"disabled";
    std::copy(disabled.begin(), disabled.end(), pbx.slots[kPbxCancelTransEx]);
    std::copy(disabled.begin(), disabled.end(), pbx.slots[kPbxSwapTransEx]);
    // A single blank, as NULL mode stores it, must count as a command.
    pbx.slots[kPbxHold][0] = u' ';
    EXPECT_FALSE(PbxCommandPresent(pbx, kPbxCancelTransEx));
    EXPECT_TRUE(PbxCommandPresent(pbx, kPbxSwapTransEx));  // only the cancel commands
    EXPECT_TRUE(PbxCommandPresent(pbx, kPbxHold));
    EXPECT_FALSE(PbxCommandPresent(pbx, kPbxUnHold));
    // The last slot is 49, so 50 is the first index out of range.
    EXPECT_FALSE(PbxCommandPresent(pbx, 50));
    EXPECT_EQ(PbxSlotValueName(kPbxDropWaiting), nullptr);
    EXPECT_EQ(std::u16string(PbxSlotValueName(kPbxUser4Name)), u"User4Name");
}

// Two wide texts one after the other, as an application passes them.
std::vector<BYTE> two_texts(const std::u16string& a, const std::u16string& b) {
    std::u16string both = a + u'\0' + b + u'\0';
    // The size is in bytes and covers both terminators: "F7" and "Name" make 3 + 5 = 8 characters,
    // or 16 bytes.
    std::vector<BYTE> bytes(both.size() * sizeof(WCHAR));
    std::memcpy(bytes.data(), both.data(), bytes.size());
    return bytes;
}

TEST_F(PbxTest, UserCommandRoundTrip) {
    use_pbx("Meridian");
    set_text(pbx_path("Meridian"), "Hold", "F2");
    const auto data = two_texts(u"F7,^W", u"Voice mail");
    // Command number 2 maps to the values "User2" and "User2Name" in the key of the current
    // location's PBX.
    ASSERT_EQ(SetPbxUserCommand(kProviderId, 2, data.data(), data.size()), 0);
    EXPECT_EQ(stored_text(pbx_path("Meridian"), "User2"), "F7,^W");
    EXPECT_EQ(stored_text(pbx_path("Meridian"), "User2Name"), "Voice mail");

    alignas(VARSTRING) BYTE buffer[128] = {};
    auto* vs = reinterpret_cast<VARSTRING*>(buffer);
    vs->dwTotalSize = sizeof buffer;
    ASSERT_EQ(GetPbxUserCommand(kProviderId, kPbxUser2, kPbxUser2Name, vs), 0);
    // The fixed part takes 24 bytes. "F7,^W" is 5 characters and "Voice mail" 10, each with a
    // terminator of its own, so the total is 24 + 12 + 22 = 58.
    const DWORD needed = 24 + 6 * 2 + 11 * 2;
    EXPECT_EQ(vs->dwNeededSize, needed);
    EXPECT_EQ(vs->dwUsedSize, needed);
    EXPECT_EQ(vs->dwStringFormat, STRINGFORMAT_UNICODE);
    EXPECT_EQ(vs->dwStringOffset, 24u);
    EXPECT_EQ(vs->dwStringSize, needed - 24);
    const auto* texts = reinterpret_cast<const WCHAR*>(buffer + 24);
    EXPECT_EQ(Narrow(texts), "F7,^W");
    // The second text starts right after the first one's terminator, 6 characters in.
    EXPECT_EQ(Narrow(texts + 6), "Voice mail");

    // Too small: the size needed, nothing written past the fixed part.
    alignas(VARSTRING) BYTE small[40] = {};
    auto* too_small = reinterpret_cast<VARSTRING*>(small);
    // 40 bytes hold the fixed part but not the 58 needed, so the caller can learn the size and ask
    // again.
    too_small->dwTotalSize = sizeof small;
    EXPECT_EQ(GetPbxUserCommand(kProviderId, kPbxUser2, kPbxUser2Name, too_small),
              LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(too_small->dwNeededSize, needed);
    EXPECT_EQ(small[24], 0);
    EXPECT_EQ(GetPbxUserCommand(kProviderId, kPbxUser2, kPbxUser2Name, nullptr),
              LINEERR_INVALPOINTER);
    // The buffer is large enough here, so only the slot number can be the reason for the refusal.
    EXPECT_EQ(GetPbxUserCommand(kProviderId, 50, kPbxUser2Name, vs), LINEERR_INVALPARAM);
}

TEST_F(PbxTest, UserCommandRefusals) {
    use_pbx("Meridian");
    set_text(pbx_path("Meridian"), "User1", "old");
    const auto good = two_texts(u"F7", u"Name");
    std::vector<BYTE> unterminated = good;
    // Two bytes are one wide character, here the last terminator.
    unterminated.resize(unterminated.size() - 2);  // the name's terminator is past the size
    const auto long_command = two_texts(std::u16string(32, u'c'), u"Name");
    const auto long_name = two_texts(u"F7", std::u16string(32, u'n'));
    // Both texts have the greatest length allowed, one less than in the two refused above.
    const auto longest = two_texts(std::u16string(31, u'c'), std::u16string(31, u'n'));
    struct Case {
        int n;
        const std::vector<BYTE>* data;
        LONG result;
    };
    // Valid command numbers run from 1 to 4. The accepted case comes last, so the value checked
    // after the loop shows what it wrote.
    const Case cases[] = {
        {0, &good, LINEERR_INVALPARAM},         {5, &good, LINEERR_INVALPARAM},
        {1, &unterminated, LINEERR_INVALPARAM}, {1, &long_command, LINEERR_INVALPARAM},
        {1, &long_name, LINEERR_INVALPARAM},    {1, &longest, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetPbxUserCommand(kProviderId, c.n, c.data->data(), c.data->size()), c.result)
            << c.n;
    EXPECT_EQ(SetPbxUserCommand(kProviderId, 1, nullptr, 8), LINEERR_INVALPARAM);
    EXPECT_EQ(stored_text(pbx_path("Meridian"), "User1"), std::string(31, 'c'));

    // A key that cannot be written, a PBX without a key, and no PBX.
    platform::set_session_administrator(false);
    EXPECT_EQ(SetPbxUserCommand(kProviderId, 1, good.data(), good.size()), LINEERR_OPERATIONFAILED);
    platform::set_session_administrator(true);
    // The refused write must leave the stored command untouched.
    EXPECT_EQ(stored_text(pbx_path("Meridian"), "User1"), std::string(31, 'c'));
    // A name without a key under the PBX root is refused; the call does not create the key.
    set_text(kProvider, "LocPbx1", "Unknown");
    EXPECT_EQ(SetPbxUserCommand(kProviderId, 1, good.data(), good.size()), LINEERR_OPERATIONFAILED);
    // Here the location is bound to no PBX, so there is no key to look for.
    set_text(kProvider, "LocPbx1", "None");
    EXPECT_EQ(SetPbxUserCommand(kProviderId, 1, good.data(), good.size()), LINEERR_OPERATIONFAILED);
}

}  // namespace
}  // namespace mv::tsp
