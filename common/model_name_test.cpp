/*
 * Checks the name for codes with and without the variant bit, including families that fall back to
 * the desktop name.
 */
#include "common/model_name.h"

#include <gtest/gtest.h>

#include <string>

namespace mv {
namespace {

TEST(ModelName, FamilyAndVariant) {
    struct Case {
        DWORD code;
        const char* name;
    };
    // The last code has a bit above the low four: 0x17 & 0x0E is 6 and bit 0 is set, so it must
    // name the same model as 7.
    const Case cases[] = {
        {0, "Mervanto Desktop"},  {1, "Mervanto Desktop"},   {2, "Mervanto Velorand"},
        {3, "Mervanto Velorand"}, {4, "Mervanto USB"},       {5, "Mervanto Lite"},
        {6, "Mervanto Zu@r"},     {7, "Mervanto Mini-Zu@r"}, {8, "Mervanto Jr."},
        {9, "Mervanto Jr."},      {10, "Mervanto Pro"},      {11, "Mervanto Pro"},
        {12, "Mervanto Desktop"}, {14, "Mervanto Desktop"},  {0x17, "Mervanto Mini-Zu@r"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(model_name(c.code)), c.name) << c.code;
}

}  // namespace
}  // namespace mv
