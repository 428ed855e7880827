// The translation exports as a client of PvDrv reaches them: looked up by
// name in the loaded deliverable.
#include "devapi/pvdrv_translate.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/test_root.h"

namespace {

using TranslateCallerId = decltype(&PvTranslateCallerID);
using TranslateDeviceCaps = decltype(&PvTranslateDeviceCaps);

// Opens the library for each test and finds both exports by their unmangled names, which the
// header's extern "C" makes possible; the pointer types follow the header's declarations.
class PvDrvTranslateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string path = mv::testing::program_dir() + "/PvDrv.so";
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed ASSERT leaves SetUp, and gtest then skips the test body, so no test calls
        // through a null pointer.
        ASSERT_NE(module_, nullptr) << dlerror();
        caller_id_ = reinterpret_cast<TranslateCallerId>(dlsym(module_, "PvTranslateCallerID"));
        device_caps_ =
            reinterpret_cast<TranslateDeviceCaps>(dlsym(module_, "PvTranslateDeviceCaps"));
        ASSERT_NE(caller_id_, nullptr);
        ASSERT_NE(device_caps_, nullptr);
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp, when module_ may still be null.
        if (module_ != nullptr) dlclose(module_);
    }

    // Built before SetUp and destroyed after TearDown, so it is in place the whole time the
    // library is open.
    mv::testing::ScopedTestRoot root;
    void* module_ = nullptr;
    TranslateCallerId caller_id_ = nullptr;
    TranslateDeviceCaps device_caps_ = nullptr;
};

// Output buffers of the sizes a client gives, each followed by a guard area.
struct Outputs {
    // Each array is the documented size plus 8 guard bytes: 40 + 8, 40 + 8, 12 + 8 and 4 + 8. A
    // changed '#' in the last 8 means the export wrote past a client's buffer.
    char number[48], name[48], date[20], mwi[12];
    Outputs() {
        std::memset(number, '#', sizeof number);
        std::memset(name, '#', sizeof name);
        std::memset(date, '#', sizeof date);
        std::memset(mwi, '#', sizeof mwi);
    }
    void expect_guards() const {
        for (std::size_t i = 40; i < sizeof number; ++i) EXPECT_EQ(number[i], '#');
        for (std::size_t i = 40; i < sizeof name; ++i) EXPECT_EQ(name[i], '#');
        for (std::size_t i = 12; i < sizeof date; ++i) EXPECT_EQ(date[i], '#');
        for (std::size_t i = 4; i < sizeof mwi; ++i) EXPECT_EQ(mwi[i], '#');
    }
};

const std::vector<BYTE> kMdmf = {
    0x80, 0x1B,                                           // caller-ID message
    0x01, 0x08, '1',  '2', '2', '5', '1', '8', '0', '0',  // date and time
    0x07, 0x04, 'J',  'A', 'N', 'E',                      // name
    0x04, 0x01, 'P',                                      // number blocked
    0x0B, 0x01, 0x01,                                     // message waiting on
};

}  // namespace

TEST_F(PvDrvTranslateTest, CallerIdFillsEveryOutput) {
    Outputs out;
    caller_id_(kMdmf.data(), static_cast<DWORD>(kMdmf.size()), out.number, out.name, out.date,
               out.mwi);
    EXPECT_STREQ(out.number, "Blocked");
    EXPECT_STREQ(out.name, "JANE");
    // The stream carries month, day, hour and minute, so 12251800 comes out day first as 25/12
    // 18:00.
    EXPECT_STREQ(out.date, "25/12 18:00");
    EXPECT_STREQ(out.mwi, "ON");
    out.expect_guards();
}

TEST_F(PvDrvTranslateTest, CallerIdSkipsNullOutputsAndEmptiesTheOthers) {
    Outputs out;
    caller_id_(kMdmf.data(), static_cast<DWORD>(kMdmf.size()), nullptr, out.name, nullptr, nullptr);
    EXPECT_STREQ(out.name, "JANE");
    caller_id_(kMdmf.data(), static_cast<DWORD>(kMdmf.size()), nullptr, nullptr, nullptr, nullptr);

    // A stream with nothing in it writes an empty text to every output.
    Outputs empty;
    const BYTE none[] = {0x00};
    caller_id_(none, sizeof none, empty.number, empty.name, empty.date, empty.mwi);
    EXPECT_STREQ(empty.number, "");
    EXPECT_STREQ(empty.name, "");
    EXPECT_STREQ(empty.date, "");
    EXPECT_STREQ(empty.mwi, "");
    empty.expect_guards();
}

TEST_F(PvDrvTranslateTest, CallerIdLeavesACutStreamAsItWas) {
    // A name whose length byte says 200 where two bytes are left.
    const std::vector<BYTE> original = {0x80, 0x10, 0x02, 0x03, '5', '5', '5', 0x07, 200, 'A', 'B'};
    // The heap block is exactly as long as the stream, so a parser that believed the length 200
    // would read beyond the allocation, where a memory checker can report it.
    auto data = std::make_unique<BYTE[]>(original.size());
    std::memcpy(data.get(), original.data(), original.size());
    Outputs out;
    caller_id_(data.get(), static_cast<DWORD>(original.size()), out.number, out.name, out.date,
               out.mwi);
    // The number ahead of the cut parameter is still delivered; the cut name gives an empty text,
    // not the two bytes AB.
    EXPECT_STREQ(out.number, "555");
    EXPECT_STREQ(out.name, "");
    EXPECT_EQ(std::memcmp(data.get(), original.data(), original.size()), 0);
    out.expect_guards();
}

TEST_F(PvDrvTranslateTest, DeviceCapsByRecordLength) {
    const BYTE rec[8] = {0x01, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00, 0x05};
    struct Case {
        DWORD length;
        DWORD caps, ext, build;
    };
    // At length 8, bytes 01 00 00 80 give caps 0x01000080, 10 the build and 00 00 05 the extended
    // word; at 6, the bytes after the fourth are ignored.
    const Case cases[] = {
        {8, 0x01000080, 0x000005, 0x10},
        {6, 0x01000080, 0, 0},
        {4, 0x01000080, 0, 0},
        {3, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The buffer is exactly the stated length, so the 3-byte case has no fourth byte to read;
        // for 0, new still returns a non-null pointer and memcpy copies nothing.
        auto data = std::make_unique<BYTE[]>(c.length);
        std::memcpy(data.get(), rec, c.length);
        // A nonzero start value shows that the 0 expected for short records was written, not left
        // over.
        DWORD caps = 0xDEADBEEF, ext = 0xDEADBEEF, build = 0xDEADBEEF;
        device_caps_(data.get(), c.length, &caps, &ext, &build);
        EXPECT_EQ(caps, c.caps);
        EXPECT_EQ(ext, c.ext);
        EXPECT_EQ(build, c.build);
    }
}

TEST_F(PvDrvTranslateTest, DeviceCapsSkipsNullOutputs) {
    const BYTE rec[8] = {0x80, 0x00, 0x00, 0x01, 0x2A, 0x04, 0x00, 0x10};
    DWORD build = 0;
    device_caps_(rec, sizeof rec, nullptr, nullptr, &build);
    EXPECT_EQ(build, 0x2Au);
    DWORD ext = 0;
    device_caps_(rec, sizeof rec, nullptr, &ext, nullptr);
    EXPECT_EQ(ext, 0x040010u);
    // Null data with a stated length of 8 must not be read; caps falling from 1 to 0 below shows
    // that the outputs are still cleared.
    device_caps_(nullptr, 8, nullptr, nullptr, nullptr);
    DWORD caps = 1;
    device_caps_(nullptr, 8, &caps, nullptr, nullptr);
    EXPECT_EQ(caps, 0u);
}
