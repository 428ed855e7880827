// The provider's dialog side as TAPI calls it in an application's process:
// the deliverable loaded by its full path, its TUISPI_ entry points called
// with a callback that stands in for the running provider's block, and its
// dialogs driven from the test's thread as a user would drive them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/registry/registry.h"
#include "platform/tapi/tapi.h"
#include "platform/tapi/tspi.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_session.h"
#include "tsp/config_dialogs.h"
#include "tsp/config_flow.h"
#include "tsp/config_ui_state.h"
#include "tsp/dialog_block.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"
#include "tsp/tspi_version.h"

namespace mv::tsp {
namespace {

namespace automation = mv::ui::automation;
namespace session = mv::ui::session;
using testing::Narrow;
using testing::SetMachineDword;
using testing::SetMachineText;
using testing::Wide;
using namespace cfg_id;

// The provider and line ids differ on purpose: an exchange made with the wrong kind of id then
// fails the comparisons of `object` below.
constexpr DWORD kProviderId = 3;
constexpr DWORD kLineId = 7;
// The path ends in the provider id, so the 3 here and kProviderId have to change together.
constexpr const char* kProvider =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider3";
constexpr const char* kHidden = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
constexpr const char* kLocations =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
constexpr const char* kHome =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations\\Location1";
constexpr const char* kPbxRoot = "SOFTWARE\\Porvent\\Lumora\\Pbx";
constexpr const char* kUserKey = "SOFTWARE\\Kadrix\\PvHide32";
constexpr const char* kWizardRecord = "Software\\Mervanto Tests\\PvWiz32";
constexpr const char* kModemClass =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";
// The main dialog and the PBX dialog both carry this caption, so finding a window by it does not
// tell which of the two it is. TearDown spells the same text out.
const std::string kTitle = "Mervanto TAPI driver (1.08.82):";

// --- the running provider, as far as its block shows it ----------------------

struct Exchange {
    // A provider id when `type` is 3, a line device id when it is 1.
    DWORD_PTR object;
    DWORD type;
    // False for a read of the block, true for a write; writes() filters on it.
    bool set;
    std::string command;
};

// The state of the pretended provider. A read copies these fields into the block, and a write
// takes the last three settings back. Assigning Service{} restores the defaults and empties the
// record of exchanges as well.
struct Service {
    bool running = true;
    bool device_open = false;
    DWORD provider_id = kProviderId;
    DWORD line_id = kLineId;
    DWORD hidden_window = 0;
    // An entry of 999 means that no modem is chosen for pass-through.
    DWORD entry = 999, check = 1, timeout = 6;
    LONG fail = 0;          // answered instead of the block
    bool bad_size = false;  // the block comes back with another size
    std::vector<Exchange> exchanges;
};
// Global because the callback is a plain function without a context argument. There is no lock:
// where an entry point runs on thread_, the tests look here after finish() has joined it.
Service g_service;

// The order matters: the call is recorded first, so failed exchanges are counted too; then comes
// the forced failure, then the size check, and only then are values moved.
LONG service_callback(DWORD_PTR object, DWORD type, LPVOID params, DWORD size) {
    auto* b = static_cast<GenericDialogBlock*>(params);
    g_service.exchanges.push_back({object, type, b->bSet != 0, Narrow(b->szCommand)});
    if (g_service.fail) return g_service.fail;
    // The size is given twice, as an argument and inside the block, and both have to agree with
    // the block's real size.
    if (size != kDialogBlockSize || b->dwSize != kDialogBlockSize) return LINEERR_INVALPARAM;
    if (!b->bSet) {
        b->bProviderRunning = g_service.running;
        b->bDeviceOpen = g_service.device_open;
        b->dwPermanentProviderID = g_service.provider_id;
        b->dwPhoneProviderID = g_service.provider_id;
        b->dwLineDeviceID = g_service.line_id;
        b->hHiddenWindow = g_service.hidden_window;
        b->dwPassThroughEntry = g_service.entry;
        b->dwCheckDialtone = g_service.check;
        b->dwDialToneTimeout = g_service.timeout;
    } else if (g_service.running && (type == 1 || type == 3)) {
        // A write reaches the provider only while it is running, and only for a line or a provider
        // object. The other fields of the block are ignored, as they tell the dialog side about
        // the provider and not the reverse.
        g_service.entry = b->dwPassThroughEntry;
        g_service.check = b->dwCheckDialtone;
        g_service.timeout = b->dwDialToneTimeout;
    }
    // Done after the values have moved and together with a result of 0, so the size is the one
    // sign that something went wrong.
    if (g_service.bad_size) b->dwSize = 100;
    return 0;
}

// --- the registry -------------------------------------------------------------

std::string stored_text(HKEY root, const std::string& path, const char* name) {
    HKEY key = 0;
    // A missing key and a missing value give different texts, which lets a test tell a deleted key
    // from a value that was not written.
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != 0) return "<no key>";
    char text[256] = {};
    // One byte is held back from the zeroed buffer, so the text ends in a null even if the stored
    // data has none.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != 0) return "<missing>";
    // Numbers come back in decimal, so a stored 12 compares equal to "12" and machine() serves
    // both kinds of value.
    if (type == REG_DWORD) {
        DWORD v = 0;
        std::memcpy(&v, text, sizeof v);
        return std::to_string(v);
    }
    return text;
}
std::string machine(const std::string& path, const char* name) {
    return stored_text(HKEY_LOCAL_MACHINE, path, name);
}

// Every key and value under a root, as text.
void dump(HKEY root, const std::string& path, std::string& out) {
    // A key that cannot be opened is passed over without a trace in the output.
    HKEY key = 0;
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != 0) return;
    out += "[" + path + "]\n";
    for (DWORD i = 0;; ++i) {
        char name[256];
        // RegEnumValue overwrites the sizes with the lengths it found, so they have to be set
        // afresh on each turn.
        DWORD name_size = sizeof name, type = 0, data_size = 1024;
        BYTE data[1024];
        if (RegEnumValue(key, i, name, &name_size, nullptr, &type, data, &data_size) != 0) break;
        // The type stands beside the data, so a value that changes from text to number shows up
        // even when its bytes do not. The lengths are explicit because binary data may contain
        // nulls.
        out += std::string(name, name_size) + "=" + std::to_string(type) + ":" +
               std::string(reinterpret_cast<char*>(data), data_size) + "\n";
    }
    // The names are collected and the key closed before going deeper, so one key at a time is open
    // whatever the depth.
    std::vector<std::string> subs;
    for (DWORD i = 0;; ++i) {
        char name[256];
        if (RegEnumKey(key, i, name, sizeof name) != 0) break;
        subs.push_back(name);
    }
    RegCloseKey(key);
    // An empty path is the root itself, whose subkeys must not get a leading backslash.
    for (const auto& s : subs) dump(root, path.empty() ? s : path + "\\" + s, out);
}
// Both hives, since the settings are spread over them. Two equal exports, taken before and after
// an action, show that it left no change in the registry.
std::string registry_export() {
    std::string out;
    dump(HKEY_LOCAL_MACHINE, "", out);
    dump(HKEY_CURRENT_USER, "", out);
    return out;
}

// --- a window of the hidden application, for the dialog requests -------------

class HiddenWindowStandIn {
  public:
    HiddenWindowStandIn() {
        thread_ = std::thread([this] {
            WNDCLASS wc{};
            wc.lpfnWndProc = &HiddenWindowStandIn::proc;
            wc.lpszClassName = "MvTestHiddenDialogs";
            RegisterClass(&wc);
            const HWND w =
                CreateWindowEx(0, "MvTestHiddenDialogs", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
            window_.store(w);
            MSG m;
            while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
            // A window can be destroyed only by the thread that created it, so this stands after
            // the loop and not in the destructor.
            DestroyWindow(w);
        });
        EXPECT_TRUE(testing::eventually([this] { return window_.load() != 0; }));
    }
    ~HiddenWindowStandIn() {
        // WM_QUIT makes GetMessage return 0 and so ends the loop. It is posted to the window
        // because PostQuitMessage would end the calling thread's loop instead.
        PostMessage(window_.load(), WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_.load(); }
    static std::vector<DWORD>& selectors() {
        static std::vector<DWORD> s;
        return s;
    }
    // What the window answers to a dialog request. In the first-run test 0 stands for a set-up
    // that was done and 2 for one that was cancelled.
    static std::atomic<LONG>& answer() {
        static std::atomic<LONG> a{0};
        return a;
    }

  private:
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        // A request for a dialog, with the selector of the dialog in `l`. The tests see 1 for the
        // hardware set-up, 9997 for its advanced settings and 3 from the first installation.
        if (m == WM_USER + 2 && w == 4099) {
            selectors().push_back(static_cast<DWORD>(l));
            return answer().load();
        }
        return DefWindowProc(h, m, w, l);
    }
    std::thread thread_;
    // Atomic because the window's thread writes it while the constructing thread polls it.
    std::atomic<HWND> window_{0};
};

// --- the fixture ----------------------------------------------------------------

class DialogSide : public ::testing::Test {
  protected:
    // The steps build on each other: the program files must be in place before the library can be
    // loaded, and the library before its entry points can be found.
    void SetUp() override {
        g_service = Service{};
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir(), {"PvWiz32"}));
        module_ = LoadLibrary("C:\\Program Files\\Mervanto\\PvTsp32.tsp");
        // A failed assertion leaves SetUp here, but TearDown still runs, which is why it checks
        // module_ and thread_ before using them.
        ASSERT_NE(module_, HMODULE{0});
        // The entry points are found by name, as TAPI finds them. decltype takes the signature
        // from the declaration without linking the function into the test.
        install_ = entry<decltype(&TUISPI_providerInstall)>("TUISPI_providerInstall");
        config_ = entry<decltype(&TUISPI_providerConfig)>("TUISPI_providerConfig");
        remove_ = entry<decltype(&TUISPI_providerRemove)>("TUISPI_providerRemove");
        line_ = entry<decltype(&TUISPI_lineConfigDialog)>("TUISPI_lineConfigDialog");
        edit_ = entry<decltype(&TUISPI_lineConfigDialogEdit)>("TUISPI_lineConfigDialogEdit");
        phone_ = entry<decltype(&TUISPI_phoneConfigDialog)>("TUISPI_phoneConfigDialog");
        // A home location, dialing with 9 for an outside line.
        SetMachineDword(kLocations, "LocationListVersion", 2);
        // The current location's number has to match the "Location1" at the end of kHome.
        SetMachineDword(kLocations, "CurrentID", 1);
        SetMachineText(kHome, "Name", "Home");
        SetMachineText(kHome, "OutsideAccess", "9");
        SetMachineText(kHome, "LongDistanceAccess", "8");
        SetMachineText(kHome, "AreaCode", "212");
        SetMachineDword(kHome, "Country", 1);
        SetMachineDword(kHidden, "Com-Port", 96);
        session::set_box_policy({session::BoxPolicy::DefaultButton, 0});
        // These two are static and would otherwise carry over from the test before.
        HiddenWindowStandIn::selectors().clear();
        HiddenWindowStandIn::answer() = 0;
    }
    void TearDown() override {
        // Still joinable means that the test ended before finish(), for example at a failed
        // assertion. Destroying a joinable std::thread would end the whole process, so the dialogs
        // have to be closed and the thread joined here.
        if (thread_.joinable()) {
            // Cancels what is still open, newest first, until the entry
            // point has returned.
            testing::eventually([this] {
                for (const char* c : {"Advanced settings:", "PBX Configuration",
                                      "Mervanto TAPI driver (1.08.82):"}) {
                    const HWND w = automation::find_window(c);
                    // A modal dialog disables its owner, so the enabled window is the one that can
                    // take a Cancel. One click is made per round, then done_ is looked at again.
                    if (w && IsWindow(w) && IsWindowEnabled(w)) {
                        automation::click(GetDlgItem(w, IDCANCEL));
                        break;
                    }
                }
                return done_.load();
            });
            thread_.join();
        }
        // The administrator setting and the negotiated version belong to the process, not to the
        // fixture; left changed, they would alter the tests that follow. Zero stands for no
        // negotiation.
        platform::set_session_administrator(true);
        SetNegotiatedTspiVersion(0);
        // Comes after the join, since thread_ runs code of this library.
        if (module_) FreeLibrary(module_);
    }

    template <typename F>
    F entry(const char* name) {
        auto f = reinterpret_cast<F>(GetProcAddress(module_, name));
        // An expectation and not an assertion, so one run reports all the missing names.
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // With this value stored an installation counts as a repeated one and skips the configuration.
    void did_setup() { SetMachineDword(kProvider, "DidSetup", 1); }

    // Runs an entry point on a thread of its own, as an application's
    // thread would, and waits for the dialog called `caption`.
    HWND open(std::function<LONG()> run, const std::string& caption) {
        // Cleared before the thread starts; otherwise TearDown could take the true left by an
        // earlier call for the end of this one.
        done_ = false;
        // The thread of an earlier open() has to be joined by finish() first, because assigning to
        // a joinable std::thread ends the process.
        thread_ = std::thread([this, run] {
            // The result is stored before done_, so whoever sees done_ true also finds the result.
            result_ = run();
            done_ = true;
        });
        dialog_ = automation::wait_window(caption);
        EXPECT_NE(dialog_, 0u) << caption;
        return dialog_;
    }
    LONG finish() {
        // Waits until the entry point returns, so the test must have closed the dialog before.
        thread_.join();
        return result_.load();
    }
    HWND open_main() {
        return open([this] { return config_(service_callback, 0, kProviderId); }, kTitle);
    }

    // This and the helpers below act on dialog_. A test that moves to a second dialog has to point
    // dialog_ at it and set it back afterwards.
    HWND control(int id) { return GetDlgItem(dialog_, id); }
    bool enabled(int id) { return IsWindowEnabled(control(id)) != FALSE; }
    bool click(int id) { return automation::click(control(id)); }
    bool type(int id, const std::string& t) { return automation::type(control(id), t); }
    std::string text(int id) {
        // Starts zeroed, so a control that is missing or has no text gives an empty string.
        char buffer[512] = {};
        GetWindowText(control(id), buffer, sizeof buffer);
        return buffer;
    }
    automation::ControlState state(int id) {
        automation::WindowState w;
        EXPECT_TRUE(automation::describe(dialog_, &w));
        for (auto& c : w.controls)
            if (c.id == id) return c;
        // An unknown id fails the test but returns an empty state, so the calling test goes on and
        // reports the rest as well.
        ADD_FAILURE() << "no control " << id;
        return {};
    }
    // Caption and text are joined as "caption|text", oldest box first, so one comparison covers
    // both.
    std::vector<std::string> box_texts() {
        std::vector<std::string> out;
        for (const auto& b : session::box_records()) out.push_back(b.caption + "|" + b.text);
        return out;
    }
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        // Reads carry the same command text as writes; without this filter an accepted dialog
        // would count twice.
        for (const auto& e : g_service.exchanges)
            if (e.set) out.push_back(e.command);
        return out;
    }

    // The first member, so it is built before the others and destroyed after them.
    mv::testing::ScopedTestRoot root_;
    HMODULE module_ = 0;
    decltype(&TUISPI_providerInstall) install_ = nullptr;
    decltype(&TUISPI_providerConfig) config_ = nullptr;
    decltype(&TUISPI_providerRemove) remove_ = nullptr;
    decltype(&TUISPI_lineConfigDialog) line_ = nullptr;
    decltype(&TUISPI_lineConfigDialogEdit) edit_ = nullptr;
    decltype(&TUISPI_phoneConfigDialog) phone_ = nullptr;
    std::thread thread_;
    // 99 is not a result the tests expect, so it shows up if no entry point has stored one yet.
    std::atomic<LONG> result_{99};
    std::atomic<bool> done_{true};
    HWND dialog_ = 0;
};

// --- the block --------------------------------------------------------------------

TEST(DialogBlock, AnExchangeFailsOnTheCallbacksCodeOrAWrongSizeAndTermsItsTexts) {
    // `answer` is what the callback returns and `size_back` the dwSize it leaves behind. A
    // callback error is passed on as it is; a wrong size after a result of 0 becomes
    // LINEERR_OPERATIONFAILED.
    struct Case {
        LONG answer;
        DWORD size_back;
        LONG expected;
    } cases[] = {
        {0, kDialogBlockSize, 0},
        {LINEERR_NOMEM, kDialogBlockSize, LINEERR_NOMEM},
        {0, 291, LINEERR_OPERATIONFAILED},
        {0, 0, LINEERR_OPERATIONFAILED},
    };
    for (const Case& c : cases) {
        // The callback has to be a plain function, so the lambda may capture nothing; a static
        // local can be used without a capture.
        static const Case* current;
        current = &c;
        GenericDialogBlock block{};
        const LONG r = ExchangeDialogBlock(
            [](DWORD_PTR object, DWORD type, LPVOID params, DWORD size) -> LONG {
                auto* b = static_cast<GenericDialogBlock*>(params);
                EXPECT_EQ(object, 5u);
                EXPECT_EQ(type, 3u);
                EXPECT_EQ(size, kDialogBlockSize);
                EXPECT_EQ(b->dwSize, kDialogBlockSize);
                EXPECT_EQ(Narrow(b->szCommand), "providerConfig");
                EXPECT_EQ(b->bSet, 1);
                // Texts that fill their fields to the end.
                for (auto& ch : b->szPbxName) ch = u'P';
                for (auto& ch : b->szLocalPrefix) ch = u'9';
                b->dwSize = current->size_back;
                return current->answer;
            },
            5, 3, kBlockProviderConfig, true, block);
        EXPECT_EQ(r, c.expected) << c.answer << " " << c.size_back;
        // The callback filled both fields to the last place, yet 31 and 32 characters remain: the
        // last place holds the terminator. This is checked in the failing cases too, where the
        // block has to be readable as well.
        EXPECT_EQ(Narrow(block.szPbxName), std::string(31, 'P'));
        EXPECT_EQ(Narrow(block.szLocalPrefix), std::string(32, '9'));
    }
    GenericDialogBlock block{};
    // A missing callback is answered as a failed exchange and is not called.
    EXPECT_EQ(ExchangeDialogBlock(nullptr, 1, 1, kBlockLineConfigDialog, false, block),
              LINEERR_OPERATIONFAILED);
}

// The last argument is the entry to keep when the line cannot be read; 555 occurs in none of the
// texts, so it cannot come from them. Index 0 is the "Disable" line and gives 999. For "Modem (Rev
// 2) on COM4 (0013)" the final parenthesis counts, so the result is 13 and not 2.
TEST(DialogBlock, AModemLinesEntryIsItsFourDigitsBeforeTheFinalParenthesis) {
    struct Case {
        const char* line;
        int index;
        DWORD expected;
    } cases[] = {
        {"Disable Pass-Through mode", 0, 999},
        {"Fast Modem on COM3 (0002)", 1, 2},
        {"Modem (Rev 2) on COM4 (0013)", 2, 13},
        {"Odd on COM5 (12)", 1, 555},      // fewer than four digits: kept
        {"Odd on COM5 (00x1)", 1, 555},    // not all digits
        {"Trailing (0001) text", 1, 555},  // no parenthesis at the end
        {")", 1, 555},                     // shorter than its digits
        {"", 1, 555},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModemListEntry(Wide(c.line).c_str(), c.index, 555), c.expected) << c.line;
    // No text at all is treated like an unreadable line.
    EXPECT_EQ(ModemListEntry(nullptr, 1, 555), 555u);
}

// The fixed part of a VARSTRING takes 24 bytes and the three values 12, so 36 are needed. 23 bytes
// fail; 24 and 35 succeed with the fixed part alone and report 36 as needed; 36 take the whole.
TEST(DialogBlock, TheDeviceConfigurationByTheRoomGiven) {
    struct Case {
        DWORD total;
        LONG result;
        DWORD used;
    } cases[] = {{23, LINEERR_STRUCTURETOOSMALL, 0}, {24, 0, 24}, {35, 0, 24}, {36, 0, 36}};
    for (const Case& c : cases) {
        // The buffer is larger than the size claimed, so the function has to go by dwTotalSize.
        std::vector<std::uint8_t> room(64, 0);
        auto* v = reinterpret_cast<VARSTRING*>(room.data());
        v->dwTotalSize = c.total;
        EXPECT_EQ(FillDeviceConfig(v, 1, 3, 12), c.result) << c.total;
        if (c.result != 0) continue;
        EXPECT_EQ(v->dwNeededSize, 36u);
        EXPECT_EQ(v->dwUsedSize, c.used);
        // With 24 or 35 bytes no values were stored, so there is nothing more to compare.
        if (c.used < 36) continue;
        EXPECT_EQ(v->dwStringFormat, STRINGFORMAT_BINARY);
        // The offset counts from the start of the structure, so 24 places the values directly
        // behind the fixed part.
        EXPECT_EQ(v->dwStringOffset, 24u);
        EXPECT_EQ(v->dwStringSize, 12u);
        DWORD values[3];
        std::memcpy(values, room.data() + 24, sizeof values);
        EXPECT_EQ(values[0], 1u);
        EXPECT_EQ(values[1], 3u);
        EXPECT_EQ(values[2], 12u);
    }
}

// --- installation -------------------------------------------------------------

TEST_F(DialogSide, ReinstallingOverADoneSetupShowsNothing) {
    // With the set-up marked as done no dialog is expected, so the entry point is called on the
    // test's own thread; nobody would be there to close one.
    did_setup();
    testing::HiddenStandIn hidden;
    EXPECT_EQ(install_(service_callback, 0, kProviderId), 0);
    EXPECT_EQ(machine(kProvider, "NumLines"), "1");
    EXPECT_EQ(machine(kProvider, "NumPhones"), "1");
    EXPECT_EQ(writes(), std::vector<std::string>{"providerInstall"});
    ASSERT_FALSE(g_service.exchanges.empty());
    // The first exchange is the read, made with the provider's id as object type 3; the write
    // follows after the counts are stored.
    EXPECT_EQ(g_service.exchanges[0].object, kProviderId);
    EXPECT_EQ(g_service.exchanges[0].type, 3u);
    EXPECT_TRUE(box_texts().empty());
    EXPECT_TRUE(hidden.has_line("PvTsp *** Re-installing - skipping CONFIGURATION ***"));
    // The logged text begins with a blank, which parts it from "PvTsp". The refusal in
    // UiProviderConfig begins with "!" and therefore reads "PvTsp!TSPI_providerConfig".
    EXPECT_TRUE(hidden.has_line("PvTsp TUISPI_providerInstall: providerId=3"));
}

// DidSetup is missing, so this is a first installation that runs the configuration. The location
// starts with the prefixes 9 and 8 from SetUp; the 0 and 00 at the end can only come from Acme's
// definition.
TEST_F(DialogSide, APredefinedPbxIsStoredForTheLocationWithoutItsDialog) {
    SetMachineText(kHidden, "When installing: Predefined PBX", "Acme");
    SetMachineText(kHidden, "When installing: Validate PBX prefixes", "YES");
    SetMachineText(std::string(kPbxRoot) + "\\Acme", "LocalPrefix", "0");
    SetMachineText(std::string(kPbxRoot) + "\\Acme", "LongDistancePrefix", "00");
    EXPECT_EQ(install_(service_callback, 0, kProviderId), 0);
    EXPECT_EQ(machine(kProvider, "LocPbx1"), "Acme");
    EXPECT_EQ(machine(kProvider, "DidSetup"), "1");
    // The prefixes were validated with the answer the settings give.
    EXPECT_EQ(machine(kHome, "OutsideAccess"), "0");
    EXPECT_EQ(machine(kHome, "LongDistanceAccess"), "00");
    EXPECT_EQ(automation::find_window("PBX Configuration"), 0u);
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(DialogSide, TheFirstRunsHardwareStepGoesToTheHiddenWindowOnlyWhenThereIsOne) {
    SetMachineDword(kHidden, "Com-Port", 99);
    SetMachineText(kHidden, "When installing: Predefined PBX", "DISABLED");
    struct Case {
        bool window;
        LONG answer;
        // The cases with 0x1 and 0x5 differ in the bit 0x4, which decides here whether the device
        // counts as having a line.
        DWORD caps;  // "Device Capabilities"
        std::vector<DWORD> selectors;
        std::string loc_pbx;  // written by the PBX step, or left out
    } cases[] = {
        // No window: the step fails and the PBX step still runs.
        {false, 0, 0, {}, "DISABLED"},
        // The set-up was done, and the device has no line: finished there.
        {true, 0, 0x1, {3}, "<missing>"},
        // The set-up was done, the device has a line: the PBX step.
        {true, 0, 0x5, {3}, "DISABLED"},
        // The set-up was cancelled: the capabilities are not looked at.
        {true, 2, 0x1, {3}, "DISABLED"},
    };
    HiddenWindowStandIn hidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Narrow(Wide(c.loc_pbx).c_str()) + " " + std::to_string(c.answer));
        // Takes DidSetup away with the key, so that each case is a first installation again;
        // otherwise the second one would skip the configuration.
        RegDeleteTree(HKEY_LOCAL_MACHINE, kProvider);
        HiddenWindowStandIn::selectors().clear();
        HiddenWindowStandIn::answer() = c.answer;
        SetMachineDword(kUserKey, "Device Capabilities", c.caps);
        // The user key is HKCU's.
        HKEY user = 0;
        RegCreateKeyEx(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                       nullptr);
        RegSetValueEx(user, "Device Capabilities", 0, REG_DWORD,
                      reinterpret_cast<const BYTE*>(&c.caps), sizeof c.caps);
        RegCloseKey(user);
        // The dialog side learns the handle from the block alone, so a 0 here hides a window that
        // does exist.
        g_service.hidden_window = c.window ? hidden.window() : 0;
        EXPECT_EQ(install_(service_callback, 0, kProviderId), 0);
        EXPECT_EQ(HiddenWindowStandIn::selectors(), c.selectors);
        EXPECT_EQ(machine(kProvider, "LocPbx1"), c.loc_pbx);
        // The set-up counts as done in all four cases, even when the hardware step failed or was
        // cancelled.
        EXPECT_EQ(machine(kProvider, "DidSetup"), "1");
    }
    // A handle that names no window is not sent to.
    RegDeleteTree(HKEY_LOCAL_MACHINE, kProvider);
    HiddenWindowStandIn::selectors().clear();
    // Not null, but no window either, so a comparison with 0 is not enough to tell that nobody can
    // answer.
    g_service.hidden_window = 0x7FFF0001;
    EXPECT_EQ(install_(service_callback, 0, kProviderId), 0);
    EXPECT_TRUE(HiddenWindowStandIn::selectors().empty());
}

// Three failures that all come before the provider key is touched. The first gets a text of its
// own because kStringAlreadyInstalled is a string id; the other two show LINEERR_OPERATIONFAILED
// as the number 80000048.
TEST_F(DialogSide, AFailedInstallShowsItsErrorAndFails) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string box;
    } cases[] = {
        {"another provider runs", [] { g_service.provider_id = 4; },
         "Mervanto Service Provider Error|Mervanto Service-Provider already installed."},
        {"the read fails", [] { g_service.fail = LINEERR_OPERATIONFAILED; },
         "Mervanto Service Provider Error|error no. 80000048"},
        {"the block comes back cut", [] { g_service.bad_size = true; },
         "Mervanto Service Provider Error|error no. 80000048"},
    };
    // Also creates the provider key, which is why the last check finds "<missing>" and not "<no
    // key>".
    did_setup();
    testing::HiddenStandIn hidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_service = Service{};
        c.arrange();
        // Box records add up over the loop, so each case is measured against the count before it.
        const std::size_t boxes = session::box_records().size();
        EXPECT_EQ(install_(service_callback, 0, kProviderId), LINEERR_OPERATIONFAILED);
        const auto texts = box_texts();
        ASSERT_EQ(texts.size(), boxes + 1);
        EXPECT_EQ(texts.back(), c.box);
        EXPECT_TRUE(writes().empty());
    }
    EXPECT_TRUE(hidden.has_line("PvTsp TSPI_providerInstall: Exiting line (OPERATIONFAILED)"));
    // The provider key keeps what it had; nothing of the other provider's.
    EXPECT_EQ(machine(kProvider, "NumLines"), "<missing>");
}

// Two ways to the same code: the block names provider 4 while 3 is asked for, and the read itself
// fails. The callback's LINEERR_NOMEM is not handed on to TAPI.
TEST_F(DialogSide, ConfiguringAnotherProviderThanTheRunningOneIsRefused) {
    g_service.provider_id = 4;
    testing::HiddenStandIn hidden;
    EXPECT_EQ(config_(service_callback, 0, kProviderId), LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(
        hidden.has_line("PvTsp!TSPI_providerConfig: Exiting line (LINEERR_OPERATIONFAILED)"));
    g_service = Service{};
    g_service.fail = LINEERR_NOMEM;
    EXPECT_EQ(config_(service_callback, 0, kProviderId), LINEERR_OPERATIONFAILED);
}

// The value is stored first so that there is a key to delete. No exchange may take place, as a
// removal works without the running provider.
TEST_F(DialogSide, RemovingDeletesTheProvidersKey) {
    did_setup();
    EXPECT_EQ(remove_(service_callback, 0, kProviderId), 0);
    EXPECT_EQ(machine(kProvider, "DidSetup"), "<no key>");
    EXPECT_TRUE(g_service.exchanges.empty());
}

// --- the main dialog -----------------------------------------------------------

TEST_F(DialogSide, TheMainDialogShowsTheBlockAndTheSettingsAndOkStoresThemClamped) {
    did_setup();
    // The pause is stored in thousandths and shown in whole seconds: 3000 appears as "3".
    SetMachineDword(kHidden, "Wait When dialing comma(Pause)", 3000);
    g_service.check = 1;
    g_service.timeout = 9;
    ASSERT_NE(open_main(), 0u);
    EXPECT_EQ(state(kWaitForDialtone).check, BST_CHECKED);
    // The 9 can only come from the block, because this test stores no time-out in the registry.
    EXPECT_EQ(text(kTimeout), "9");
    // Nothing is stored for the flash length, the guard time and the tone duration, so these are
    // their defaults.
    EXPECT_EQ(text(kFlashLength), "700");
    EXPECT_EQ(text(kGuardTime), "700");
    EXPECT_EQ(text(kDtmfDuration), "95");
    EXPECT_EQ(text(kPause), "3");
    // The limit is the number of characters a field takes; two digits keep the time-out at 99 or
    // below.
    EXPECT_EQ(state(kTimeout).limit, 2u);
    EXPECT_EQ(state(kFlashLength).limit, 4u);
    EXPECT_EQ(state(kPause).limit, 3u);
    EXPECT_NE(text(kPassThroughText).find("Fax/Modem operation: Disabled"), std::string::npos);
    // No modem: no pass-through set-up; the hardware's "Advanced..." is not
    // offered without its capability.
    EXPECT_FALSE(enabled(kPassThroughConfigure));
    EXPECT_TRUE(enabled(kHardwareConfigure));
    EXPECT_FALSE(state(kHardwareAdvanced).visible);

    // Unticking the dial-tone wait takes its time-out away.
    ASSERT_TRUE(click(kWaitForDialtone));
    EXPECT_FALSE(enabled(kTimeout));
    EXPECT_FALSE(enabled(kTimeoutLabel));
    // Ticked again so that OK stores a 1 for CheckDialtone and the time-out can be typed into.
    ASSERT_TRUE(click(kWaitForDialtone));
    EXPECT_TRUE(enabled(kTimeout));

    // 12 and 800 are within their ranges and are stored as typed. The other three are too small
    // and are raised: a flash length of 3 to 10, a duration of 5 to 32, and a pause of 0 to one
    // second, stored as 1000.
    ASSERT_TRUE(type(kTimeout, "12"));
    ASSERT_TRUE(type(kFlashLength, "3"));
    ASSERT_TRUE(type(kGuardTime, "800"));
    ASSERT_TRUE(type(kDtmfDuration, "5"));
    ASSERT_TRUE(type(kPause, "0"));
    ASSERT_TRUE(click(IDOK));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(machine(kHidden, "Wait When dialing Flash"), "10");
    EXPECT_EQ(machine(kHidden, "Wait After dialing Flash"), "800");
    EXPECT_EQ(machine(kHidden, "Wait When dialing DTMF"), "32");
    EXPECT_EQ(machine(kHidden, "Wait When dialing comma(Pause)"), "1000");
    EXPECT_EQ(machine(kProvider, "CheckDialtone"), "1");
    EXPECT_EQ(machine(kProvider, "DialToneTimeout"), "12");
    EXPECT_EQ(machine(kProvider, "PassThroughEntry"), "999");
    // The running provider took the new values.
    EXPECT_EQ(writes(), std::vector<std::string>{"providerConfig"});
    EXPECT_EQ(g_service.timeout, 12u);
}

// Both fields stop at 255. For the pause that is in seconds, so 999 typed ends as 255000 stored.
TEST_F(DialogSide, TheMainDialogsUpperBoundsAndCancel) {
    did_setup();
    ASSERT_NE(open_main(), 0u);
    ASSERT_TRUE(type(kDtmfDuration, "999"));
    ASSERT_TRUE(type(kPause, "999"));
    ASSERT_TRUE(click(IDOK));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(machine(kHidden, "Wait When dialing DTMF"), "255");
    EXPECT_EQ(machine(kHidden, "Wait When dialing comma(Pause)"), "255000");

    // Taken after the first OK, so that the values just stored are part of the comparison. Cancel
    // must drop three changes of different kinds.
    const std::string before = registry_export();
    ASSERT_NE(open_main(), 0u);
    ASSERT_TRUE(type(kTimeout, "33"));
    ASSERT_TRUE(type(kPause, "7"));
    ASSERT_TRUE(click(kWaitForDialtone));
    ASSERT_TRUE(click(IDCANCEL));
    // UiProviderConfig does not report the cancelling; it returns the result of writing the block
    // back.
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(registry_export(), before);
}

// The right is taken away before the dialog opens, because the controls are judged at that time.
// TearDown gives it back for the other tests.
TEST_F(DialogSide, WithoutTheRightToWriteTheDialogSaysSoAndOffersNothing) {
    did_setup();
    platform::set_session_administrator(false);
    ASSERT_NE(open_main(), 0u);
    const auto texts = box_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(),
              "Mervanto TAPI driver configuration|You need administrator privileges to change "
              "the device configuration !");
    for (int id : {kHardwareConfigure, kPassThroughConfigure, kWaitForDialtone, kTimeout,
                   kFlashLength, kGuardTime, kDtmfDuration, kPause, kCallControlAdvanced})
        EXPECT_FALSE(enabled(id)) << id;
    // What changes no setting stays available, and the dialog can still be left by either button.
    EXPECT_TRUE(enabled(IDOK));
    EXPECT_TRUE(enabled(kLineInfo));
    ASSERT_TRUE(click(IDCANCEL));
    EXPECT_EQ(finish(), 0);
}

TEST_F(DialogSide, TheHardwareButtonsAskTheHiddenApplicationForItsDialogs) {
    did_setup();
    HiddenWindowStandIn hidden;
    g_service.hidden_window = hidden.window();
    HKEY user = 0;
    RegCreateKeyEx(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                   nullptr);
    // This bit makes the "Advanced..." button visible; in the test of the main dialog, which
    // stores no capabilities, it stays hidden.
    const DWORD extended = 0x10000;
    RegSetValueEx(user, "Extended Device Capabilities", 0, REG_DWORD,
                  reinterpret_cast<const BYTE*>(&extended), sizeof extended);
    RegCloseKey(user);
    ASSERT_NE(open_main(), 0u);
    EXPECT_TRUE(state(kHardwareAdvanced).visible);
    ASSERT_TRUE(click(kHardwareConfigure));
    ASSERT_TRUE(click(kHardwareAdvanced));
    // One request per click in the order of the clicks: 1 for the set-up and 9997 for the advanced
    // settings.
    EXPECT_EQ(HiddenWindowStandIn::selectors(), (std::vector<DWORD>{1, 9997}));
    EXPECT_TRUE(IsWindowVisible(dialog_));
    ASSERT_TRUE(click(IDCANCEL));
    finish();

    // While the device is open the hardware cannot be set up.
    g_service.device_open = true;
    // A new dialog is needed to see the change, since the block is read once, when the entry point
    // is called.
    ASSERT_NE(open_main(), 0u);
    EXPECT_FALSE(enabled(kHardwareConfigure));
    ASSERT_TRUE(click(IDCANCEL));
    finish();
}

TEST_F(DialogSide, APassThroughModemIsPickedFromTheList) {
    did_setup();
    const std::string classes = "System\\CurrentControlSet\\Control\\Class";
    SetMachineText(kModemClass, "Class", "Modem");
    // The four digits of the subkey are the modem's entry number: "0012" is listed as "(0012)" and
    // stored as 12.
    SetMachineText(std::string(kModemClass) + "\\0000", "AttachedTo", "COM3");
    SetMachineText(std::string(kModemClass) + "\\0000", "Model", "Fast Modem");
    SetMachineText(std::string(kModemClass) + "\\0012", "AttachedTo", "COM4");
    SetMachineText(std::string(kModemClass) + "\\0012", "Model", "Fax (Rev 2)");
    ASSERT_NE(open_main(), 0u);
    HWND main = dialog_;
    ASSERT_TRUE(enabled(kPassThroughConfigure));
    // The list is a modal dialog, so a second thread waits for it while this one clicks. The
    // thread moves dialog_ to the list for the helpers, and `main` keeps the first dialog so that
    // it can be set back after the join.
    std::thread pick([&] {
        dialog_ = automation::wait_window("Fax/Modem (Pass-Through mode) configuration:");
        ASSERT_NE(dialog_, 0u);
        const auto list = state(kModemList);
        EXPECT_EQ(list.items, (std::vector<std::string>{"Disable Pass-Through mode",
                                                        "Fast Modem on COM3 (0000)",
                                                        "Fax (Rev 2) on COM4 (0012)"}));
        // The block's entry is 999, which selects "Disable Pass-Through mode".
        EXPECT_EQ(list.selection, 0);
        ASSERT_TRUE(automation::pick(control(kModemList), 2));
        ASSERT_TRUE(click(IDOK));
    });
    // The click returns once the modal dialog is open.
    ASSERT_TRUE(automation::click(GetDlgItem(main, kPassThroughConfigure)));
    pick.join();
    dialog_ = main;
    // The main dialog renews this text after the list has closed, which may be later than the
    // click on OK returns, so it is polled.
    ASSERT_TRUE(testing::eventually(
        [&] { return text(kPassThroughText).find("operation: ON") != std::string::npos; }));
    ASSERT_TRUE(click(IDOK));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(machine(kProvider, "PassThroughEntry"), "12");
    EXPECT_EQ(g_service.entry, 12u);
}

// --- the line dialogs -----------------------------------------------------------

TEST_F(DialogSide, TheLineDialogGoesByTheDeviceAndItsClass) {
    did_setup();
    // A name with a blank, to see that it reaches the wizard in one piece.
    SetMachineText(kProvider, "LocPbx1", "Big PBX");
    SetMachineText(std::string(kPbxRoot) + "\\Big PBX", "LocalPrefix", "9");
    struct Case {
        DWORD device;
        const char16_t* device_class;
        LONG result;
        std::string wizard;  // the wizard's arguments, or none started
    } cases[] = {
        {kLineId + 1, u"tapi/line", LINEERR_BADDEVICEID, ""},
        {kLineId, u"tapi/phone", 0, ""},
        {kLineId, u"TAPI/Pbx/User2", 0, "/pBig PBX\n/cUser2"},
        {kLineId, u"tapi/pbx/user5", LINEERR_INVALDEVICECLASS, ""},
        {kLineId, u"wave/out", LINEERR_INVALDEVICECLASS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.device_class));
        // Without the record of the case before, "<no key>" proves that no wizard was started this
        // time.
        RegDeleteTree(HKEY_CURRENT_USER, kWizardRecord);
        g_service.exchanges.clear();
        EXPECT_EQ(line_(service_callback, c.device, 0, c.device_class), c.result);
        ASSERT_FALSE(g_service.exchanges.empty());
        // The block is read first in all cases, even for a device that is then refused.
        EXPECT_EQ(g_service.exchanges[0].object, c.device);
        EXPECT_EQ(g_service.exchanges[0].type, 1u);
        EXPECT_EQ(g_service.exchanges[0].command, "TUISPI_lineConfigDialog");
        // None of these classes opens the configuration dialog, so nothing may be written back.
        EXPECT_TRUE(writes().empty());
        // The record puts one argument on a line; the line break shows that "/pBig PBX" and
        // "/cUser2" arrived as two arguments, with the blank kept inside the first.
        EXPECT_EQ(stored_text(HKEY_CURRENT_USER, kWizardRecord, "Arguments"),
                  c.wizard.empty() ? "<no key>" : c.wizard);
    }
    // A read that fails.
    g_service.fail = LINEERR_NOMEM;
    EXPECT_EQ(line_(service_callback, kLineId, 0, u"tapi/line"), LINEERR_OPERATIONFAILED);
    // The phone has nothing to show, whatever its device.
    g_service = Service{};
    // Line, provider and impossible ids alike give 0, and the running provider is not even asked.
    for (DWORD device : {0u, kLineId, kProviderId, 0xFFFFFFFFu})
        EXPECT_EQ(phone_(service_callback, device, 0, u"tapi/phone"), 0);
    EXPECT_TRUE(g_service.exchanges.empty());
}

// One OK has to reach two places: the running provider through the block and the provider key for
// the next start. The null class name counts as a line.
TEST_F(DialogSide, TheLineDialogOkChangesTheRunningProviderAndTheKey) {
    did_setup();
    g_service.timeout = 6;
    ASSERT_NE(open([this] { return line_(service_callback, kLineId, 0, nullptr); }, kTitle), 0u);
    ASSERT_TRUE(type(kTimeout, "15"));
    ASSERT_TRUE(click(IDOK));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(g_service.timeout, 15u);
    EXPECT_EQ(machine(kProvider, "DialToneTimeout"), "15");
    EXPECT_EQ(writes(), std::vector<std::string>{"TUISPI_lineConfigDialog"});
}

TEST_F(DialogSide, AnEditedConfigurationComesOutAndChangesNothingStored) {
    did_setup();
    // The registry and the pretended provider start with the same values, so a trace of the edit
    // would show in either.
    SetMachineDword(kProvider, "DialToneTimeout", 6);
    SetMachineDword(kProvider, "CheckDialtone", 1);
    g_service.check = 1;
    g_service.timeout = 6;
    std::vector<std::uint8_t> out(64, 0);
    auto* config = reinterpret_cast<VARSTRING*>(out.data());
    const DWORD input[3] = {0, 999, 20};  // no dial-tone wait, no modem, 20 s
    // One byte short of the three values, to fail the test for the exact size.
    std::uint8_t eleven[11] = {};

    config->dwTotalSize = 64;
    EXPECT_EQ(edit_(service_callback, kLineId, 0, u"tapi/line", eleven, 11, config),
              LINEERR_INVALPARAM);
    // One byte less than the fixed part. The call fails but still reports the 36 bytes it needs,
    // so that a caller can come back with enough room.
    config->dwTotalSize = 23;
    EXPECT_EQ(
        edit_(service_callback, kLineId, 0, u"tapi/line", const_cast<DWORD*>(input), 12, config),
        LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(config->dwNeededSize, 36u);
    // The room is still 23 bytes, yet the class decides the result: it is judged before the sizes.
    EXPECT_EQ(
        edit_(service_callback, kLineId, 0, u"wave/in", const_cast<DWORD*>(input), 12, config),
        LINEERR_NODEVICE);
    // For the phone not even the input counts, so the eleven bytes that failed above now give 0.
    EXPECT_EQ(edit_(service_callback, kLineId, 0, u"tapi/phone", eleven, 11, config), 0);
    EXPECT_TRUE(writes().empty());

    const std::string before = registry_export();
    // Exactly the 24 bytes of the fixed part and the 12 of the values.
    config->dwTotalSize = 36;
    ASSERT_NE(open(
                  [&] {
                      return edit_(service_callback, kLineId, 0, u"comm/datamodem",
                                   const_cast<DWORD*>(input), 12, config);
                  },
                  kTitle),
              0u);
    // The dialog shows the configuration given, not the provider's.
    EXPECT_EQ(state(kWaitForDialtone).check, BST_UNCHECKED);
    EXPECT_EQ(text(kTimeout), "20");
    // The given 0 becomes 1, so the check of the first value below cannot pass by a plain copy of
    // the input.
    ASSERT_TRUE(click(kWaitForDialtone));
    ASSERT_TRUE(type(kTimeout, "25"));
    ASSERT_TRUE(click(IDOK));
    EXPECT_EQ(finish(), 0);
    DWORD values[3];
    // The values begin behind the fixed part, at byte 24, in the order tick, entry, time-out.
    std::memcpy(values, out.data() + 24, sizeof values);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[1], 999u);
    EXPECT_EQ(values[2], 25u);
    EXPECT_EQ(config->dwUsedSize, 36u);
    // The running provider and the registry end as they were.
    EXPECT_EQ(g_service.check, 1u);
    EXPECT_EQ(g_service.timeout, 6u);
    EXPECT_EQ(registry_export(), before);
    // The first write lends the given values to the running provider and the second gives it back
    // its own.
    EXPECT_EQ(writes(), (std::vector<std::string>{"TUISPI_lineConfigDialogEdit",
                                                  "TUISPI_lineConfigDialogEdit"}));
}

// --- the PBX dialog and the wizard -----------------------------------------------

TEST_F(DialogSide, ThePbxDialogListsTheDefinitionsAndTheWizardGetsANameWithBlanksWhole) {
    did_setup();
    // Blanks and double quotes are what a command line could split or lose, so the name has both.
    const std::string odd = "Office \"Main\" PBX";
    SetMachineText(std::string(kPbxRoot) + "\\Alpha", "LocalPrefix", "9");
    SetMachineText(std::string(kPbxRoot) + "\\" + odd, "LocalPrefix", "9");
    SetMachineText(kProvider, "LocPbx1", odd);
    ASSERT_NE(open_main(), 0u);
    const HWND main = dialog_;
    ASSERT_TRUE(click(kCallControlAdvanced));
    // The PBX dialog carries the main dialog's title: it is the newest one.
    ASSERT_TRUE(testing::eventually([&] {
        // Both dialogs have the same caption, so the search may still find the main one; the loop
        // goes on until another window turns up and is visible.
        dialog_ = automation::find_window(kTitle);
        return dialog_ != main && IsWindowVisible(dialog_);
    }));
    ASSERT_NE(dialog_, 0u);
    ASSERT_NE(dialog_, main);
    EXPECT_EQ(text(kLocationName), "Home");
    const auto list = state(kPbxList);
    EXPECT_EQ(list.items, (std::vector<std::string>{"None", "Alpha", odd}));
    // Index 2 is the PBX stored for the location.
    EXPECT_EQ(list.selection, 2);
    EXPECT_TRUE(enabled(kPbxEdit));
    ASSERT_TRUE(click(kPbxEdit));
    EXPECT_EQ(stored_text(HKEY_CURRENT_USER, kWizardRecord, "Arguments"), odd);
    // One argument that equals the name shows that neither the blanks nor the quotes have split
    // it.
    EXPECT_EQ(stored_text(HKEY_CURRENT_USER, kWizardRecord, "Count"), "1");
    EXPECT_EQ(stored_text(HKEY_CURRENT_USER, kWizardRecord, "Program"),
              "C:\\Program Files\\Mervanto\\PvWiz32.exe");
    // The mark lies under the unchanged name, so the wizard worked on the definition that was
    // selected.
    EXPECT_EQ(machine(std::string(kPbxRoot) + "\\" + odd, "Edited"), "1");
    // A new PBX by the wizard joins the list.
    ASSERT_TRUE(click(kPbxNew));
    // No argument asks for a new definition. The list is read again after the wizard has ended,
    // while the selection stays on the location's PBX.
    EXPECT_EQ(stored_text(HKEY_CURRENT_USER, kWizardRecord, "Count"), "0");
    EXPECT_EQ(state(kPbxList).items,
              (std::vector<std::string>{"None", "Alpha", odd, "Wizard PBX"}));
    EXPECT_EQ(state(kPbxList).selection, 2);
    ASSERT_TRUE(click(IDCANCEL));
    // The main dialog takes input again once the PBX dialog has gone.
    ASSERT_TRUE(testing::eventually([&] { return IsWindowEnabled(main) != FALSE; }));
    dialog_ = main;
    ASSERT_TRUE(click(IDCANCEL));
    finish();
    EXPECT_EQ(machine(kProvider, "LocPbx1"), odd);
}

// The first half answers the dialog with a choice, the second cancels it; both end with the set-up
// marked as done.
TEST_F(DialogSide, AFirstInstallAsksForThePbxAndValidatesItsPrefixes) {
    SetMachineText(std::string(kPbxRoot) + "\\Alpha", "LocalPrefix", "0");
    SetMachineText(std::string(kPbxRoot) + "\\Alpha", "LongDistancePrefix", "00");
    // Pushed in advance, because the question comes up on the other thread as soon as the dialog
    // has closed.
    session::push_box_answer(IDYES);  // the dialing parameters are valid
    ASSERT_NE(open([this] { return install_(service_callback, 0, kProviderId); }, kTitle), 0u);
    EXPECT_EQ(state(kPbxList).items, (std::vector<std::string>{"None", "Alpha"}));
    EXPECT_EQ(state(kPbxList).selection, 0);
    ASSERT_TRUE(automation::pick(control(kPbxList), 1));
    ASSERT_TRUE(click(IDOK));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(machine(kProvider, "LocPbx1"), "Alpha");
    EXPECT_EQ(machine(kProvider, "DidSetup"), "1");
    const auto boxes = session::box_records();
    ASSERT_EQ(boxes.size(), 2u);  // the question, then the restart warning
    EXPECT_NE(boxes[0].text.find("Are the following dialing parameters valid?"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("for a Local call: \"0\""), std::string::npos);
    EXPECT_EQ(machine(kHome, "OutsideAccess"), "0");
    EXPECT_EQ(writes(), std::vector<std::string>{"providerInstall"});

    // Cancelled, the PBX dialog still finishes the set-up; nothing chosen is
    // written.
    RegDeleteTree(HKEY_LOCAL_MACHINE, kProvider);
    ASSERT_NE(open([this] { return install_(service_callback, 0, kProviderId); }, kTitle), 0u);
    ASSERT_TRUE(click(IDCANCEL));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(machine(kProvider, "LocPbx1"), "<missing>");
    EXPECT_EQ(machine(kProvider, "DidSetup"), "1");
}

// The button that opens the PBX list in an earlier test leads to the call-waiting settings here,
// because the predefined PBX is "DISABLED".
TEST_F(DialogSide, WithoutAPbxTheCallWaitingTreatmentIsSet) {
    did_setup();
    SetMachineText(kHidden, "When installing: Predefined PBX", "DISABLED");
    SetMachineDword(kHidden, "TAPI: Handle Call-Waiting", 1);
    // Keys to be dialed select "Press"; a stored "!" stands for the flash instead.
    SetMachineText(kHidden, "TAPI: Swap Call-Waiting", "*9");
    ASSERT_NE(open_main(), 0u);
    const HWND main = dialog_;
    ASSERT_TRUE(click(kCallControlAdvanced));
    dialog_ = automation::wait_window("Advanced settings:");
    ASSERT_NE(dialog_, 0u);
    EXPECT_EQ(state(kCallWaiting).check, BST_CHECKED);
    EXPECT_EQ(state(kAnswerFlash).check, BST_CHECKED);  // "!" when missing
    // The key field belongs to "Press" and is closed while the flash is selected.
    EXPECT_FALSE(enabled(kAnswerKeys));
    EXPECT_EQ(state(kSwapPress).check, BST_CHECKED);
    EXPECT_EQ(text(kSwapKeys), "*9");
    EXPECT_TRUE(enabled(kSwapKeys));
    EXPECT_EQ(state(kSwapKeys).limit, 31u);
    // "NO" takes everything else away.
    ASSERT_TRUE(click(kNoCallWaiting));
    for (int id : {kAnswerFlash, kAnswerPress, kAnswerKeys, kSwapFlash, kSwapPress, kSwapKeys})
        EXPECT_FALSE(enabled(id)) << id;
    // Turned on again, so that the answer and swap choices can be changed and stored.
    ASSERT_TRUE(click(kCallWaiting));
    ASSERT_TRUE(click(kAnswerPress));
    ASSERT_TRUE(enabled(kAnswerKeys));
    ASSERT_TRUE(type(kAnswerKeys, "*8"));
    ASSERT_TRUE(click(kSwapFlash));
    EXPECT_FALSE(enabled(kSwapKeys));
    ASSERT_TRUE(click(IDOK));
    ASSERT_TRUE(testing::eventually([&] { return IsWindowEnabled(main) != FALSE; }));
    EXPECT_EQ(machine(kHidden, "TAPI: Handle Call-Waiting"), "1");
    EXPECT_EQ(machine(kHidden, "TAPI: Answer Call-Waiting"), "*8");
    // The flash replaces the keys, so the "*9" stored before is gone.
    EXPECT_EQ(machine(kHidden, "TAPI: Swap Call-Waiting"), "!");
    dialog_ = main;
    // The values were checked before this: the settings dialog stores them by its own OK, whatever
    // happens to the main dialog.
    ASSERT_TRUE(click(IDCANCEL));
    finish();
}

// --- prefix validation -------------------------------------------------------

TEST_F(DialogSide, ThePrefixesFollowTheAnswerAndNothingElseOfTheLocationIsWritten) {
    // ValidatePrefixes is called directly here, so the test has to fill the shared state that the
    // configuration flow would otherwise have set.
    SetMachineText(std::string(kPbxRoot) + "\\Acme", "LocalPrefix", "0");
    SetMachineText(std::string(kPbxRoot) + "\\Acme", "LongDistancePrefix", "00");
    // A name longer than the dialog side reads, and no country.
    const std::string long_name(150, 'N');
    SetMachineText(kHome, "Name", long_name);
    HKEY home = 0;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, kHome, 0, KEY_ALL_ACCESS, &home);
    RegDeleteValue(home, "Country");
    RegCloseKey(home);
    struct Case {
        const char* pbx;      // the location's PBX ("" none)
        int validation;       // the answer the settings give
        int box_answer;       // the user's, when asked
        const char* outside;  // what the location holds after
        const char* long_distance;
        bool asked;
    } cases[] = {
        {"Acme", kValidateYes, 0, "0", "00", false},
        {"Acme", kValidateNo, 0, "9", "8", false},
        {"Acme", kValidateAsk, IDYES, "0", "00", true},
        {"Acme", kValidateAsk, IDNO, "9", "8", true},
        {"", kValidateYes, 0, "", "", false},  // no PBX: cleared
        {"", kValidateAsk, IDNO, "9", "8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pbx) + " " + std::to_string(c.validation));
        // Each case starts from 9 and 8, so that a prefix left alone can be told from one that was
        // replaced.
        SetMachineText(kHome, "OutsideAccess", "9");
        SetMachineText(kHome, "LongDistanceAccess", "8");
        SetMachineText(kProvider, "LocPbx1", c.pbx);
        ConfigUiState& s = TheConfigUiState();
        s.provider_id = kProviderId;
        s.installing = false;
        s.validation_answer = c.validation;
        const std::size_t boxes = session::box_records().size();
        // Pushed only where a question is due; an unused answer would be taken by a later box.
        if (c.asked) session::push_box_answer(c.box_answer);
        ValidatePrefixes(0);
        EXPECT_EQ(machine(kHome, "OutsideAccess"), c.outside);
        EXPECT_EQ(machine(kHome, "LongDistanceAccess"), c.long_distance);
        const auto records = session::box_records();
        if (c.asked) {
            ASSERT_GT(records.size(), boxes);
            EXPECT_NE(records[boxes].text.find("Warning - the outside-line prefixes defined for "
                                               "location"),
                      std::string::npos);
            // Yes in asking mode warns of the restart.
            EXPECT_EQ(records.size() - boxes, c.box_answer == IDYES ? 2u : 1u);
        } else {
            EXPECT_EQ(records.size(), boxes);
        }
        EXPECT_EQ(machine(kHome, "Name"), long_name);
        EXPECT_EQ(machine(kHome, "Country"), "<missing>");
        EXPECT_EQ(machine(kHome, "AreaCode"), "212");
    }
    // Equal prefixes (any case) ask nothing outside an installation.
    SetMachineText(kProvider, "LocPbx1", "Acme");
    // The location already holds Acme's prefixes, so even in asking mode there is nothing to
    // decide and no box appears.
    SetMachineText(kHome, "OutsideAccess", "0");
    SetMachineText(kHome, "LongDistanceAccess", "00");
    TheConfigUiState().validation_answer = kValidateAsk;
    const std::size_t boxes = session::box_records().size();
    ValidatePrefixes(0);
    EXPECT_EQ(session::box_records().size(), boxes);
}

// The installing flag changes the wording of the question: it lists all the dialing parameters,
// with the country and area code of the location and the prefixes of the PBX.
TEST_F(DialogSide, WhileInstallingTheQuestionIsWhetherTheParametersAreValid) {
    SetMachineText(std::string(kPbxRoot) + "\\Acme", "LocalPrefix", "0");
    SetMachineText(std::string(kPbxRoot) + "\\Acme", "LongDistancePrefix", "00");
    SetMachineText(kProvider, "LocPbx1", "Acme");
    ConfigUiState& s = TheConfigUiState();
    s.provider_id = kProviderId;
    s.installing = true;
    s.validation_answer = kValidateAsk;
    session::push_box_answer(IDYES);
    ValidatePrefixes(0);
    // The state is shared by the process, so the flag must not stay up for the next test.
    s.installing = false;
    const auto records = session::box_records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].text,
              "Are the following dialing parameters valid?\n\nCountry code: \"1\"\nCity (area) "
              "code: \"212\"\n\nTo get an external line -\nfor a Local call: \"0\"\nfor a "
              "Long-Distance call: \"00\"");
    EXPECT_EQ(machine(kHome, "OutsideAccess"), "0");
    EXPECT_EQ(machine(kHome, "LongDistanceAccess"), "00");
}

// --- dialing properties ----------------------------------------------------------

TEST_F(DialogSide, BelowTapiOnePointFourTheControlPanelIsStartedByItsFullPath) {
    // Called without a list of programs, unlike in SetUp, because this test also needs the control
    // panel.
    ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
    // One below 0x10004, which is version 1.4 with the major number in the high word. It is stored
    // before the call that reads it.
    SetNegotiatedTspiVersion(0x10003);
    testing::HiddenStandIn hidden;
    // The dialog is looked for from this thread while the call runs on another.
    std::thread run([] { PvLineTranslateDialog(0); });
    // The control panel's applet shows TAPI's dialing properties.
    const HWND properties = automation::wait_window("Dialing Properties", 20000);
    // Joined while the properties are still open: the call starts the control panel and does not
    // wait for it to be closed.
    run.join();
    EXPECT_NE(properties, 0u);
    // Closed here because TearDown does not look for this caption.
    if (properties) automation::click(GetDlgItem(properties, IDCANCEL));
    EXPECT_TRUE(hidden.has_line("PvTsp PvLineTranslateDialog: Version less than 1.4"));
}

}  // namespace
}  // namespace mv::tsp
