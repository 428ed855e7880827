/*
 * Derives the layout of the phone's buttons and lamps from two capability words and the hot key
 * setting. IDs run without gaps: the twelve keys, then the feature buttons the model has, then the
 * lamp button if there is one. The count and both lookups rest on key_count, which keeps their IDs
 * in step. The model is passed in; only CurrentButtonModel reads the present state.
 */
#include "tsp/phone_buttons.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/config_values.h"
#include "tsp/status_cache.h"

namespace mv::tsp {
namespace {

constexpr DWORD kLocalDigitDetection = 0x50000;
constexpr DWORD kHasExtendedCaps = 0x80000000u;
constexpr DWORD kKeypadField = 0x1C00;
constexpr DWORD kKeypadConfiguration1 = 0x400;
constexpr DWORD kMessageWaitingLamp = 0x10000;

constexpr DWORD kKeys = 12;
// These totals also decide how much of kFeatures is used: 13 takes in its first entry, 16 the
// first four, 19 all seven.
constexpr DWORD kPlainButtons = 13;
constexpr DWORD kConfigurationButtons = 16;
constexpr DWORD kHotKeyButtons = 19;

constexpr const WCHAR* kKeyTexts[kKeys] = {u"0", u"1", u"2", u"3", u"4", u"5",
                                           u"6", u"7", u"8", u"9", u"*", u"#"};

struct FeatureButton {
    DWORD function;
    const WCHAR* text;
};

// Buttons 12 to 18.
constexpr FeatureButton kFeatures[] = {
    {PHONEBUTTONFUNCTION_FLASH, u"Flash"},     {PHONEBUTTONFUNCTION_MUTE, u"Mute"},
    {PHONEBUTTONFUNCTION_LASTNUM, u"Redial"},  {PHONEBUTTONFUNCTION_SEND, u"Send"},
    {PHONEBUTTONFUNCTION_VOLUMEUP, u"Up"},     {PHONEBUTTONFUNCTION_VOLUMEDOWN, u"Down"},
    {PHONEBUTTONFUNCTION_DIRECTORY, u"Hotkey"}};

// The buttons before the lamp button.
DWORD key_count(const PhoneButtonModel& m) {
    if (!HasButtons(m)) return 0;
    if (!KeypadConfiguration1(m)) return kPlainButtons;
    return m.hot_keys ? kHotKeyButtons : kConfigurationButtons;
}

}  // namespace

bool HasButtons(const PhoneButtonModel& m) {
    return (m.capabilities & kLocalDigitDetection) != 0;
}

bool KeypadConfiguration1(const PhoneButtonModel& m) {
    // The field is compared as a whole, so 0xC00 does not match although it contains 0x400.
    return (m.capabilities & kHasExtendedCaps) &&
           (m.extended & kKeypadField) == kKeypadConfiguration1;
}

bool HasMessageWaitingLamp(const PhoneButtonModel& m) {
    return (m.extended & kMessageWaitingLamp) != 0;
}

DWORD PhoneButtonCount(const PhoneButtonModel& m) {
    if (!HasButtons(m)) return 0;
    return key_count(m) + (HasMessageWaitingLamp(m) ? 1 : 0);
}

PhoneButton PhoneButtonAt(const PhoneButtonModel& m, DWORD id) {
    // The ID must be below PhoneButtonCount; it is not checked here, and whatever lies past the
    // keys and features is answered as the lamp button.
    if (id < kKeys)
        return {PHONEBUTTONMODE_KEYPAD, PHONEBUTTONFUNCTION_NONE, PHONEBUTTONFUNCTION_UNKNOWN,
                kKeyTexts[id]};
    if (id < key_count(m)) {
        // ID 12 is entry 0, Flash; ID 15 is entry 3, Send.
        const FeatureButton& f = kFeatures[id - kKeys];
        return {PHONEBUTTONMODE_FEATURE, f.function, f.function, f.text};
    }
    return {PHONEBUTTONMODE_DUMMY, PHONEBUTTONFUNCTION_MSGWAITON, PHONEBUTTONFUNCTION_MSGWAITON,
            nullptr};
}

DWORD PhoneLampModes(const PhoneButtonModel& m, DWORD id) {
    // With 13 keys and the lamp button the count is 14, so ID 13 is the lamp that can be switched.
    if (HasMessageWaitingLamp(m) && id + 1 == PhoneButtonCount(m))
        return PHONELAMPMODE_OFF | PHONELAMPMODE_STEADY;
    return PHONELAMPMODE_DUMMY;
}

PhoneButtonModel CurrentButtonModel() {
    return {GetCapabilities(), GetExtCapabilities(),
            ReadHiddenSetting(hidden_value::kHandleHotkeys) != 0};
}

}  // namespace mv::tsp
