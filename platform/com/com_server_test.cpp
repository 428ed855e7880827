// An in-process server through the whole facility: registered by its own
// export, found in HKCR, loaded by its full path, created, called by name,
// its events received, and unloaded when nothing holds it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/control_host.h"
#include "platform/com/server_module.h"
#include "platform/core/win_errors.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

using mv::com::HostedControl;
using mv::com::Variant;

// Takes a real server library from registration by its own export through lookup, creation, calls
// and events to unloading. The fixture installs the library and enters an apartment before each
// test and leaves it afterwards. run_export writes the registry entries that the creation calls
// and HostedControl depend on, so each test registers before it expects creation to succeed. The
// identifiers here repeat those compiled into the server and must change together with them.
constexpr CLSID kCounter = {
    0xE1D6F0A1, 0x7C2B, 0x4B8E, {0x9A, 0x51, 0x3F, 0x0C, 0x2D, 0x4B, 0x6A, 0x11}};
constexpr IID kCounterEvents = {
    0xE1D6F0A3, 0x7C2B, 0x4B8E, {0x9A, 0x51, 0x3F, 0x0C, 0x2D, 0x4B, 0x6A, 0x11}};

// The library that SetUp installs, under the full Windows path that the registry and the loader
// use.
std::string server_path() {
    return mv::platform::system_directory() + "\\mv_com_testserver.dll";
}

// Only the exact name "DllRegisterServer" passes true; any other text passes false, which the
// tests use to unregister.
HRESULT run_export(const char* name) {
    return mv::com::run_self_registration(server_path(), std::string(name) == "DllRegisterServer");
}

class ComServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir(),
                                                       {"mv_com_testserver.so"}));
        // S_OK rather than S_FALSE also shows that an earlier test left no apartment open on this
        // thread.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    // Runs before root_ is destroyed, so the servers are asked to unload while the test root still
    // exists.
    void TearDown() override { CoUninitialize(); }

    mv::testing::ScopedTestRoot root_;
};

TEST_F(ComServer, CreationNeedsAnApartmentAndARegisteredClass) {
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CLSID clsid;
    EXPECT_EQ(mv::com::clsid_from_prog_id("MvTest.Counter", &clsid), CO_E_CLASSSTRING);

    ASSERT_EQ(run_export("DllRegisterServer"), S_OK);
    EXPECT_EQ(mv::com::clsid_from_prog_id("MvTest.Counter", &clsid), S_OK);
    EXPECT_EQ(clsid, kCounter);

    // Another thread that is not in an apartment may not create it.
    HRESULT other = S_OK;
    // The apartment count is kept per thread, so the new thread starts at 0 although this one is
    // initialised. The result starts as S_OK, so the check passes only if the call really set it.
    std::thread([&] {
        IUnknown* o = nullptr;
        other = CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&o));
    }).join();
    EXPECT_EQ(other, CO_E_NOTINITIALIZED);
    // The count goes from 1 to 2 and back to 1, so the thread is still in its apartment for the
    // creation below.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // nested
    CoUninitialize();

    ASSERT_EQ(CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // The object has to go first: a live one would keep the server from agreeing to unload.
    object->Release();
    CoFreeUnusedLibraries();

    ASSERT_EQ(run_export("DllUnregisterServer"), S_OK);
    // The lookup fails at the missing registry key, before the server list is consulted.
    EXPECT_EQ(CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(mv::com::clsid_from_prog_id("MvTest.Counter", &clsid), CO_E_CLASSSTRING);
    HKEY key = 0;
    // The registration script does not name this key, so the check covers the type library's part
    // of unregistering.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "TypeLib\\{E1D6F0A4-7C2B-4B8E-9A51-3F0C2D4B6A11}", 0,
                           KEY_READ, &key),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ComServer, ServerIsLoadedByItsRegisteredFullPathOnly) {
    ASSERT_EQ(run_export("DllRegisterServer"), S_OK);
    const std::string key = "CLSID\\{E1D6F0A1-7C2B-4B8E-9A51-3F0C2D4B6A11}\\InprocServer32";
    // ASSERT_EQ needs a function returning void, and its failure leaves only the lambda, not the
    // test.
    auto set_path = [&](const std::string& path) {
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_SET_VALUE, &k), 0);
        RegSetValueEx(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                      static_cast<DWORD>(path.size() + 1));
        RegCloseKey(k);
    };
    IUnknown* object = nullptr;
    // Both paths give the same result from different checks. The bare name is refused before any
    // load, although a library of that name is in the system directory; the second is a full path,
    // but the load fails.
    for (const std::string& path : {std::string("mv_com_testserver.dll"),
                                    mv::platform::system_directory() + "\\missing.dll"}) {
        set_path(path);
        EXPECT_EQ(CoCreateInstance(kCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  CO_E_DLLNOTFOUND)
            << path;
    }
}

TEST_F(ComServer, HostCallsByNameAndReceivesEventsInOrder) {
    ASSERT_EQ(run_export("DllRegisterServer"), S_OK);
    HostedControl host;
    ASSERT_EQ(host.create("MvTest.Counter"), S_OK);
    ASSERT_NE(host.type_library(), nullptr);
    EXPECT_EQ(host.coclass()->source_interface->iid, kCounterEvents);

    std::vector<std::string> events;
    // Each event becomes one line of its id and arguments, with text in quotes, so that order and
    // content are compared together.
    ASSERT_EQ(host.advise([&](DISPID id, const std::vector<Variant>& args) {
        std::string line = std::to_string(id);
        for (const Variant& a : args) line += " " + mv::com::describe(a.value());
        events.push_back(line);
    }),
              S_OK);

    DISPID add = 0, name = 0;
    // The lower-case spelling finds the member declared as "Add", so names match without regard to
    // case.
    ASSERT_EQ(host.id_of("add", &add), S_OK);
    ASSERT_EQ(host.id_of("Name", &name), S_OK);
    EXPECT_EQ(host.id_of("Subtract", &add), DISP_E_UNKNOWNNAME);
    // The failed lookup was given the same variable to write to, so the id is fetched again before
    // it is used.
    ASSERT_EQ(host.id_of("Add", &add), S_OK);
    // The name is set before the first Add because each event carries the current name.
    EXPECT_EQ(host.invoke(name, DISPATCH_PROPERTYPUT, {Variant(std::string_view("n"))}, nullptr),
              S_OK);
    EXPECT_EQ(host.invoke(add, DISPATCH_METHOD, {Variant(LONG{2})}, nullptr), S_OK);
    EXPECT_EQ(host.invoke(add, DISPATCH_METHOD, {Variant(LONG{5})}, nullptr), S_OK);
    // The text "5" is not converted to a number; the call is refused, adds nothing and fires no
    // event.
    EXPECT_EQ(host.invoke(add, DISPATCH_METHOD, {Variant(std::string_view("5"))}, nullptr),
              DISP_E_TYPEMISMATCH);
    Variant total;
    EXPECT_EQ(host.invoke(2, DISPATCH_PROPERTYGET, {}, &total), S_OK);
    // 2 + 5 = 7; the refused call left no trace.
    EXPECT_EQ(total.as_long(), 7);
    EXPECT_EQ(events, (std::vector<std::string>{"1 2 \"n\"", "1 7 \"n\""}));

    host.unadvise();
    // Add still succeeds without a listener, but the handler no longer runs, so the list stays at
    // two lines.
    EXPECT_EQ(host.invoke(add, DISPATCH_METHOD, {Variant(LONG{1})}, nullptr), S_OK);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(ComServer, SiteAnswersTheAmbientUserMode) {
    ASSERT_EQ(run_export("DllRegisterServer"), S_OK);
    struct Case {
        bool with_site;
        bool user_mode;
        LONG expected;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, -1}};
    // The server reports 1 or 0 from its site and -1 when it has none. The third case passes
    // user_mode as true to show that it has no effect without a site.
    for (const Case& c : cases) {
        HostedControl host;
        ASSERT_EQ(host.create("{E1D6F0A1-7C2B-4B8E-9A51-3F0C2D4B6A11}", c.user_mode, c.with_site),
                  S_OK);
        Variant mode;
        EXPECT_EQ(host.invoke(4, DISPATCH_PROPERTYGET, {}, &mode), S_OK);
        EXPECT_EQ(mode.as_long(), c.expected) << c.with_site << c.user_mode;
    }
}

TEST_F(ComServer, ServerStaysLoadedWhileAnythingHoldsIt) {
    ASSERT_EQ(run_export("DllRegisterServer"), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // Both the outer object and the null result pointer are invalid here; E_POINTER shows that the
    // pointer is checked first.
    EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, nullptr), E_POINTER);
    IUnknown* object = nullptr;
    // The factory merely serves as a non-null outer object, which the class refuses because it
    // does not support aggregation.
    EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    // The lock belongs to the server, not to this factory, so it outlasts the Release below. From
    // here the object and the lock each keep the library loaded, and they are removed one at a
    // time.
    factory->LockServer(TRUE);
    factory->Release();
    const std::string path = server_path();

    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandle(path.c_str()), 0u) << "an object is alive";
    object->Release();
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandle(path.c_str()), 0u) << "the server is locked";

    // The server is still loaded, so this factory comes from the same module and can undo the lock
    // taken through the first one.
    ASSERT_EQ(CoGetClassObject(kCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandle(path.c_str()), 0u);
}

TEST_F(ComServer, AnotherProcessCreatesTheRegisteredClass) {
    ASSERT_EQ(run_export("DllRegisterServer"), S_OK);
    // The exit code names the step that failed: 1 the apartment, 2 creation, 3 Add, 4 the total.
    // The parent expects 0.
    const pid_t child = mv::testing::start_child([] {
        // The forked thread is in the parent's apartment already (S_FALSE).
        if (FAILED(CoInitialize(nullptr))) return 1;
        int rc = 0;
        {
            // The inner scope destroys the host and the variant before CoUninitialize ends this
            // level of the apartment.
            HostedControl host;
            // This is the versioned ProgID, which the script registers beside the plain one.
            if (host.create("MvTest.Counter.1") != S_OK) rc = 2;
            Variant total;
            if (!rc && host.invoke(1, DISPATCH_METHOD, {Variant(LONG{4})}, nullptr) != S_OK) rc = 3;
            if (!rc &&
                (host.invoke(2, DISPATCH_PROPERTYGET, {}, &total) != S_OK || total.as_long() != 4))
                rc = 4;
        }
        CoUninitialize();
        return rc;
    });
    EXPECT_EQ(mv::testing::wait_child(child), 0);
}

}  // namespace
