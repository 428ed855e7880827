// The registry as several processes of one session share it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

// A one-way signal between processes.
class Signal {
  public:
    Signal() {
        // Without a pipe both ends are -1: writes fail, and poll ignores a negative descriptor, so
        // wait() runs out its time and returns false.
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Signal() {
        close(fds_[0]);
        close(fds_[1]);
    }
    void raise(int times = 1) {
        // One byte stands for one raise. Bytes stay in the pipe until read, so a raise that comes
        // before the matching wait is not lost.
        for (int i = 0; i < times; ++i) (void)!write(fds_[1], "x", 1);
    }
    // Waits for one raise; false after the failure guard's time.
    bool wait() {
        // The waiting process holds the write end too, so a peer that dies does not show as end of
        // file. The limit of 20000 ms is what ends such a wait.
        pollfd p{fds_[0], POLLIN, 0};
        char c;
        return poll(&p, 1, 20000) == 1 && read(fds_[0], &c, 1) == 1;
    }

  private:
    int fds_[2];
};

// The status is returned rather than checked here, so a child can turn a failure into its exit
// code and a test can expect a certain error.
LONG set_dword(HKEY key, const std::string& name, DWORD v) {
    return RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

LONG get_dword(HKEY key, const std::string& name, DWORD& v) {
    DWORD size = 4;
    return RegQueryValueEx(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
}

}  // namespace

// Both children add values to one key of one hive. If a process saved a copy it had loaded before
// the other's write, that write would vanish and the count below would fall short of 400.
TEST(RegistryProcesses, TwoProcessesWritingTheSameHiveLoseNoValue) {
    mv::testing::ScopedTestRoot root;
    constexpr int kPerProcess = 200;
    Signal go;
    auto writer = [&](int who) {
        return mv::testing::start_child([&go, who] {
            // Each failing step has its own return code, which wait_child hands to the parent, so
            // a failed expectation tells where the child stopped.
            if (!go.wait()) return 10;
            HKEY k = 0;
            // Each writer also keeps a key of its own beside the shared one.
            std::string own = "SOFTWARE\\Race\\Writer" + std::to_string(who);
            if (RegCreateKey(HKEY_LOCAL_MACHINE, own.c_str(), &k) != ERROR_SUCCESS) return 11;
            RegCloseKey(k);
            if (RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Race", &k) != ERROR_SUCCESS) return 12;
            for (int i = 0; i < kPerProcess; ++i)
                if (set_dword(k, "p" + std::to_string(who) + "_" + std::to_string(i),
                              static_cast<DWORD>(who * 1000 + i)) != ERROR_SUCCESS)
                    return 13;
            RegCloseKey(k);
            return 0;
        });
    };
    pid_t a = writer(1);
    pid_t b = writer(2);
    // Two bytes, one for each child. Both children exist by now, so their writes overlap instead
    // of running one after the other.
    go.raise(2);
    EXPECT_EQ(mv::testing::wait_child(a, 60000), 0);
    EXPECT_EQ(mv::testing::wait_child(b, 60000), 0);

    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Race", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD values = 0, keys = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u * kPerProcess);
    // Writer1 and Writer2, the keys the children made beside the shared values.
    EXPECT_EQ(keys, 2u);
    int wrong = 0;
    // The numbers differ between writers, 1000 to 1199 and 2000 to 2199, so a value stored under
    // the wrong name shows as well: p2_7 must hold 2007.
    for (int who = 1; who <= 2; ++who)
        for (int i = 0; i < kPerProcess; ++i) {
            DWORD v = 0;
            if (get_dword(k, "p" + std::to_string(who) + "_" + std::to_string(i), v) !=
                    ERROR_SUCCESS ||
                v != static_cast<DWORD>(who * 1000 + i))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    RegCloseKey(k);
}

TEST(RegistryProcesses, WhatOneProcessWritesTheOtherReadsAtOnce) {
    mv::testing::ScopedTestRoot root;
    HKEY k = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32", &k), ERROR_SUCCESS);
    ASSERT_EQ(set_dword(k, "Wave-Out Volume", 1), ERROR_SUCCESS);
    DWORD v = 0;
    // Reading before the child starts matters: if this process kept a stale copy, the read after
    // the child's write would give 1 instead of 2.
    ASSERT_EQ(get_dword(k, "Wave-Out Volume", v), ERROR_SUCCESS);

    // One signal for each direction. With a single pipe a process could read back the byte it had
    // just written itself.
    Signal child_wrote, parent_wrote;
    pid_t child = mv::testing::start_child([&] {
        HKEY ck = 0;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32", 0, KEY_ALL_ACCESS, &ck) !=
            ERROR_SUCCESS)
            return 10;
        DWORD cv = 0;
        if (get_dword(ck, "Wave-Out Volume", cv) != ERROR_SUCCESS || cv != 1) return 11;
        if (set_dword(ck, "Wave-Out Volume", 2) != ERROR_SUCCESS) return 12;
        child_wrote.raise();
        if (!parent_wrote.wait()) return 13;
        if (get_dword(ck, "Wave-Out Volume", cv) != ERROR_SUCCESS || cv != 3) return 14;
        return 0;
    });
    ASSERT_TRUE(child_wrote.wait());
    EXPECT_EQ(get_dword(k, "Wave-Out Volume", v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(set_dword(k, "Wave-Out Volume", 3), ERROR_SUCCESS);
    parent_wrote.raise();
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    RegCloseKey(k);
}

// The parent's handle outlives its key. Reading through it reports the deletion instead of a
// missing value, and the handle can still be closed.
TEST(RegistryProcesses, KeyDeletedByAnotherProcess) {
    mv::testing::ScopedTestRoot root;
    HKEY k = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx\\Office", &k),
              ERROR_SUCCESS);
    ASSERT_EQ(set_dword(k, "Total", 1), ERROR_SUCCESS);
    pid_t child = mv::testing::start_child([] {
        return RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx\\Office") ==
                       ERROR_SUCCESS
                   ? 0
                   : 1;
    });
    ASSERT_EQ(mv::testing::wait_child(child), 0);
    DWORD v = 0;
    EXPECT_EQ(get_dword(k, "Total", v), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST(RegistryProcesses, NonAdministratorSettingHoldsForTheWholeSession) {
    mv::testing::ScopedTestRoot root;
    // Shows that the write is allowed at first, so the refusal at the end comes from the child's
    // change.
    ASSERT_EQ(set_dword(HKEY_LOCAL_MACHINE, "before", 1), ERROR_SUCCESS);
    pid_t child = mv::testing::start_child([] {
        mv::platform::set_session_administrator(false);
        return 0;
    });
    // The child has ended before the setting is read, so it must be kept outside the process that
    // made it.
    ASSERT_EQ(mv::testing::wait_child(child), 0);
    EXPECT_FALSE(mv::platform::session_administrator());
    EXPECT_EQ(set_dword(HKEY_LOCAL_MACHINE, "after", 1), ERROR_ACCESS_DENIED);
}
