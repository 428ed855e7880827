// The checks of variable parts that guard every structure crossing between
// a provider, the service and an application.
#include "platform/tapi/var_struct.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using mv::tapi::field;
using mv::tapi::set_field;

// The first five numbers are written into a VARSTRING, and the rest is what mend_filled must
// answer and leave behind.
struct FilledCase {
    const char* what;
    DWORD total, needed, used;
    DWORD part_size, part_offset;
    bool sound;
    DWORD want_needed, want_used, want_size, want_offset;
};

TEST(VarStruct, FilledStructuresAreMendedToTheirBytes) {
    constexpr DWORD kFixed = sizeof(VARSTRING);
    // With a fixed size of 24, a 16-byte part at 24 ends exactly at 40. It therefore survives when
    // the used size is cut from 60 to 40, but is cleared when the used size is 30.
    const FilledCase cases[] = {
        {"a part within the used bytes", 40, 40, 40, 16, 24, true, 40, 40, 16, 24},
        {"an empty part anywhere", 40, 40, 24, 0, 9999, true, 40, 24, 0, 9999},
        {"needed below used is raised", 40, 30, 40, 16, 24, false, 40, 40, 16, 24},
        {"used beyond the total is cut", 40, 60, 60, 16, 24, false, 60, 40, 16, 24},
        {"a part past the used size is cleared", 40, 60, 30, 16, 24, false, 60, 30, 0, 0},
        {"a part inside the fixed part is cleared", 40, 40, 40, 8, 16, false, 40, 40, 0, 0},
        {"an offset that wraps is cleared", 40, 40, 40, 0xFFFFFFF0u, 32, false, 40, 40, 0, 0},
    };
    for (const FilledCase& c : cases) {
        // The buffer is larger than every total in the table, so it is the total of 40 that limits
        // the used size here, not the buffer.
        std::vector<BYTE> buffer(64, 0);
        set_field(buffer.data(), offsetof(VARSTRING, dwTotalSize), c.total);
        set_field(buffer.data(), offsetof(VARSTRING, dwNeededSize), c.needed);
        set_field(buffer.data(), offsetof(VARSTRING, dwUsedSize), c.used);
        set_field(buffer.data(), offsetof(VARSTRING, dwStringSize), c.part_size);
        set_field(buffer.data(), offsetof(VARSTRING, dwStringOffset), c.part_offset);
        EXPECT_EQ(mv::tapi::mend_filled(mv::tapi::kVarString, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), kFixed),
                  c.sound)
            << c.what;
        EXPECT_EQ(field(buffer.data(), offsetof(VARSTRING, dwNeededSize)), c.want_needed) << c.what;
        EXPECT_EQ(field(buffer.data(), offsetof(VARSTRING, dwUsedSize)), c.want_used) << c.what;
        EXPECT_EQ(field(buffer.data(), offsetof(VARSTRING, dwStringSize)), c.want_size) << c.what;
        EXPECT_EQ(field(buffer.data(), offsetof(VARSTRING, dwStringOffset)), c.want_offset)
            << c.what;
    }
}

// The opposite of the table above: the total claims 1000 bytes while only 32 exist, so the buffer
// sets the limit. The string part is empty, so the false answer comes from the cut used size
// alone.
TEST(VarStruct, ABufferSmallerThanItsTotalSizeBoundsTheUsedSize) {
    std::vector<BYTE> buffer(32, 0);
    set_field(buffer.data(), 0, 1000);
    set_field(buffer.data(), 4, 1000);
    set_field(buffer.data(), 8, 1000);
    EXPECT_FALSE(mv::tapi::mend_filled(mv::tapi::kVarString, buffer.data(), 32, 24));
    EXPECT_EQ(field(buffer.data(), 8), 32u);
}

TEST(VarStruct, CallParametersAreCheckedAgainstTheirTotalSize) {
    const DWORD fixed = sizeof(LINECALLPARAMS);
    // The available bytes are given apart from the real allocation, which has 32 spare bytes, so a
    // refusal depends on the numbers passed. The size of 17 misses by one: fixed + 17 is past a
    // total of fixed + 16.
    struct Case {
        const char* what;
        DWORD total, available, size, offset;
        bool valid;
    } cases[] = {
        {"a text within", fixed + 16, fixed + 16, 16, fixed, true},
        {"total below the fixed part", fixed - 4, fixed, 0, 0, false},
        {"total beyond the bytes given", fixed + 16, fixed, 0, 0, false},
        {"a text past the total", fixed + 16, fixed + 16, 17, fixed, false},
        {"a text inside the fixed part", fixed + 16, fixed + 16, 4, 8, false},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> buffer(fixed + 32, 0);
        set_field(buffer.data(), 0, c.total);
        set_field(buffer.data(), offsetof(LINECALLPARAMS, dwCommentSize), c.size);
        set_field(buffer.data(), offsetof(LINECALLPARAMS, dwCommentOffset), c.offset);
        EXPECT_EQ(
            mv::tapi::input_valid(mv::tapi::kLineCallParams, buffer.data(), c.available, fixed),
            c.valid)
            << c.what;
    }
    // An application of API 1.4 passes the older, shorter call parameters.
    EXPECT_EQ(mv::tapi::fixed_size(mv::tapi::kLineCallParams, TAPI_VERSION_1_4), 112u);
    // The two ends of the LINEDEVCAPS sizes are pinned: 252 comes from sizeof, so a change to the
    // struct's members shows up here, and 236 comes from the table.
    EXPECT_EQ(mv::tapi::fixed_size(mv::tapi::kLineDevCaps, TAPI_VERSION_2_0), 252u);
    EXPECT_EQ(mv::tapi::fixed_size(mv::tapi::kLineDevCaps, TAPI_VERSION_1_3), 236u);
}

TEST(VarStruct, AForwardListHoldsItsEntriesAndAddresses) {
    std::vector<BYTE> buffer(128, 0);
    auto* list = reinterpret_cast<LINEFORWARDLIST*>(buffer.data());
    // One entry ends at 8 + 24 = 32, so the 8-byte address at 32 is the earliest allowed and ends
    // at 40, within 64.
    list->dwTotalSize = 64;
    list->dwNumEntries = 1;
    list->ForwardList[0].dwDestAddressSize = 8;
    list->ForwardList[0].dwDestAddressOffset = 32;
    EXPECT_TRUE(mv::tapi::forward_list_valid(list, 128));
    // Now the address would end at 68, past the total of 64.
    list->ForwardList[0].dwDestAddressOffset = 60;
    EXPECT_FALSE(mv::tapi::forward_list_valid(list, 128));
    // The offset is put back so that the next refusal can come only from the entry count.
    list->ForwardList[0].dwDestAddressOffset = 32;
    list->dwNumEntries = 3;  // 8 + 3 * 24 > 64
    EXPECT_FALSE(mv::tapi::forward_list_valid(list, 128));
    list->dwNumEntries = 1;
    // The list is sound again, but its total of 64 exceeds the 40 bytes said to be available.
    EXPECT_FALSE(mv::tapi::forward_list_valid(list, 40));
}

}  // namespace
