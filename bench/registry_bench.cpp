// Reading a registry value: from a key kept open, and the way the system's
// settings are read (open the key, read one value, close it).
#include <benchmark/benchmark.h>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";

// A hive of some size, as a configured session has.
void fill(HKEY key) {
    for (int i = 0; i < 60; ++i) {
        DWORD v = static_cast<DWORD>(i);
        std::string name = "Setting " + std::to_string(i);
        RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
}

void BM_QueryOpenKey(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    HKEY key = 0;
    RegCreateKey(HKEY_LOCAL_MACHINE, kKey, &key);
    fill(key);
    for (auto _ : state) {
        DWORD v = 0, size = 4;
        LONG r = RegQueryValueEx(key, "Setting 30", nullptr, nullptr, reinterpret_cast<BYTE*>(&v),
                                 &size);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(v);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_QueryOpenKey);

void BM_OpenQueryClose(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    HKEY key = 0;
    RegCreateKey(HKEY_LOCAL_MACHINE, kKey, &key);
    fill(key);
    RegCloseKey(key);
    for (auto _ : state) {
        HKEY k = 0;
        DWORD v = 0, size = 4;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k) == ERROR_SUCCESS) {
            RegQueryValueEx(k, "Setting 30", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
            RegCloseKey(k);
        }
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_OpenQueryClose);

// After another writer's commit the next read reloads the hive file.
void BM_QueryAfterCommit(benchmark::State& state) {
    mv::testing::ScopedTestRoot root;
    HKEY key = 0;
    RegCreateKey(HKEY_LOCAL_MACHINE, kKey, &key);
    fill(key);
    DWORD n = 0;
    for (auto _ : state) {
        ++n;
        RegSetValueEx(key, "Changed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
        DWORD v = 0, size = 4;
        RegQueryValueEx(key, "Setting 30", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        benchmark::DoNotOptimize(v);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_QueryAfterCommit);

}  // namespace

BENCHMARK_MAIN();
