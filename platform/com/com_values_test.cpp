// Strings, values and the dispatch checks of the component facility.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/type_library.h"

namespace {

using mv::com::Bstr;
using mv::com::Variant;

// Checks three parts of the component facility: the length-carrying BSTR strings with their
// conversions, the Variant that owns such a string, and the lookups that test a call against an
// interface description. The string and value tests build their own data and free what they
// allocate. The dispatch tests read one constant description, kInfo, so they share no changing
// state and can run in any order.
TEST(Bstr, KeepsItsLengthAndZerosInside) {
    const OLECHAR text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    // The byte length leaves out the terminator: 3 characters of 2 bytes each make 6.
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], 0);                          // terminated after the length
    EXPECT_EQ(mv::com::ansi_from_bstr(s), "a");  // the 8-bit form ends at the first zero
    SysFreeString(s);

    // A null BSTR counts as an empty string, so length and free must accept it without a check by
    // the caller.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    // With no source text the call still allocates the asked length, filled with zeros here, for a
    // caller that writes the characters afterwards.
    BSTR zeros = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(zeros), 4u);
    EXPECT_EQ(zeros[0], 0);
    SysFreeString(zeros);
}

TEST(Bstr, TextTravelsInTheSessionsCodePageAndDataByteForByte) {
    const std::string text = "A\xC3\xA9z";  // "Aéz" in UTF-8
    Bstr s(text);
    ASSERT_EQ(SysStringLen(s.get()), 3u);
    // The two UTF-8 bytes C3 A9 become the one character 0xE9, which is why 4 bytes of text give a
    // length of 3.
    EXPECT_EQ(s.get()[1], 0xE9);
    EXPECT_EQ(mv::com::ansi_from_bstr(s.get()), text);
    // The count is in characters of the BSTR, not in bytes of the result: 2 characters give 3
    // bytes.
    EXPECT_EQ(mv::com::ansi_from_bstr(s.get(), 2), "A\xC3\xA9");

    const OLECHAR wide[] = {u'x', 0x263A, u'y', 0};
    BSTR w = SysAllocString(wide);
    EXPECT_EQ(mv::com::ansi_from_bstr(w), "x\xE2\x98\xBAy");
    // The byte form has one byte for each character, so 0x263A, which is above 0xFF, turns into a
    // question mark, while the text form above spells it in three bytes.
    EXPECT_EQ(mv::com::bytes_from_bstr(w), "x?y");
    SysFreeString(w);

    // Data keeps every byte, those that are no text too.
    const std::string data("\x80\x05\xFF\0z", 5);
    // The explicit length of 5 matters, since the data holds a zero before its last byte. Each
    // byte becomes one character of the same value, so 0x80 is not read as part of a UTF-8
    // sequence.
    BSTR d = mv::com::bstr_from_bytes(data);
    ASSERT_EQ(SysStringLen(d), 5u);
    EXPECT_EQ(d[0], 0x80);
    EXPECT_EQ(mv::com::bytes_from_bstr(d), data);
    SysFreeString(d);
}

TEST(Variant, CopiesAndClearsItsString) {
    Variant a(std::string_view("text"));
    Variant b = a;
    ASSERT_EQ(b.type(), VT_BSTR);
    // The copy must have its own buffer, because each Variant frees its string when it is cleared
    // or destroyed.
    EXPECT_NE(a.value().bstrVal, b.value().bstrVal);
    EXPECT_EQ(b.as_text(), "text");
    b = Variant(LONG{-5});
    EXPECT_EQ(b.type(), VT_I4);
    EXPECT_EQ(b.as_long(), -5);
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = 11;  // a kind not offered
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    // A refused copy must leave the target as it was, so b still holds -5 and not an empty value.
    EXPECT_EQ(VariantCopy(b.get(), &odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(b.as_long(), -5);
}

TEST(Variant, DescribesValuesAsAPersonReadsThem) {
    EXPECT_EQ(mv::com::describe(Variant().value()), "(empty)");
    EXPECT_EQ(mv::com::describe(Variant(LONG{-12}).value()), "-12");
    // The quote and the control character are both written as hex escapes, so a quote inside the
    // text cannot be taken for the closing one.
    EXPECT_EQ(mv::com::describe(Variant(std::string_view("a\"\x01", 3)).value()),
              "\"a\\x22\\x01\"");
    EXPECT_EQ(mv::com::hresult_name(S_FALSE), "S_FALSE");
    EXPECT_EQ(mv::com::hresult_name(REGDB_E_CLASSNOTREG), "REGDB_E_CLASSNOTREG");
    // A code without a known name falls back to its eight hex digits.
    EXPECT_EQ(mv::com::hresult_name(0x12345678), "0x12345678");
}

// A description with a method, a get with an argument, and a get/put pair.
const mv::com::InterfaceInfo kInfo{
    {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},
    "ITest",
    false,
    "",
    {
        {1,
         mv::com::MemberKind::Method,
         "Play",
         {{"file", VT_BSTR}, {"loops", VT_I4}},
         VT_EMPTY,
         ""},
        {2, mv::com::MemberKind::Get, "Query", {{"code", VT_I4}}, VT_I4, ""},
        {3, mv::com::MemberKind::Get, "Gain", {}, VT_I4, ""},
        {3, mv::com::MemberKind::Put, "Gain", {{"newVal", VT_I4}}, VT_EMPTY, ""},
    },
};

// One call to check_call with the answer it must give; the loop in the test below turns each entry
// into DISPPARAMS.
struct CallCase {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> reversed;  // as rgvarg holds them: the last argument first
    bool named_put;
    HRESULT expected;
    // An index into rgvarg, not a declared position, and compared only for a type mismatch. With
    // the arguments swapped both are wrong, and the first declared one is reported, which sits at
    // index 1; when only the second is wrong, the index is 0.
    UINT arg_error;
};

TEST(DispatchChecks, RefuseWhatTheMemberDoesNotTake) {
    const Variant text(std::string_view("a.wav")), number(LONG{3});
    const CallCase cases[] = {
        {"method with both arguments", 1, DISPATCH_METHOD, {number, text}, false, S_OK, 0},
        {"method called as a get",
         1,
         DISPATCH_PROPERTYGET,
         {number, text},
         false,
         DISP_E_MEMBERNOTFOUND,
         0},
        {"unknown member", 9, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND, 0},
        {"one argument short", 1, DISPATCH_METHOD, {text}, false, DISP_E_BADPARAMCOUNT, 0},
        {"arguments swapped", 1, DISPATCH_METHOD, {text, number}, false, DISP_E_TYPEMISMATCH, 1},
        {"second argument wrong", 1, DISPATCH_METHOD, {text, text}, false, DISP_E_TYPEMISMATCH, 0},
        {"named argument to a method",
         1,
         DISPATCH_METHOD,
         {number, text},
         true,
         DISP_E_NONAMEDARGS,
         0},
        {"get with its argument",
         2,
         DISPATCH_METHOD | DISPATCH_PROPERTYGET,
         {number},
         false,
         S_OK,
         0},
        {"put with its named value", 3, DISPATCH_PROPERTYPUT, {number}, true, S_OK, 0},
        {"put without the named value",
         3,
         DISPATCH_PROPERTYPUT,
         {number},
         false,
         DISP_E_PARAMNOTFOUND,
         0},
        {"get of the pair", 3, DISPATCH_PROPERTYGET, {}, false, S_OK, 0},
    };
    for (const CallCase& c : cases) {
        std::vector<VARIANT> args;
        // These are plain copies of the VARIANT structures, so the strings still belong to the
        // Variants in the case and args must not clear them.
        for (const Variant& v : c.reversed) args.push_back(v.value());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.empty() ? nullptr : args.data(), c.named_put ? &put : nullptr,
                          static_cast<UINT>(args.size()), c.named_put ? 1u : 0u};
        mv::com::CheckedCall call;
        // 99 is no index that a case expects, so a mismatch that leaves the value unset fails the
        // comparison.
        UINT arg_error = 99;
        EXPECT_EQ(mv::com::check_call(kInfo, c.id, c.flags, &params, &call, &arg_error), c.expected)
            << c.what;
        if (c.expected == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(arg_error, c.arg_error) << c.what;
        }
        if (c.expected == S_OK) {
            ASSERT_EQ(call.args.size(), args.size()) << c.what;
            // Declared order: the first argument is the last of rgvarg.
            if (!args.empty()) {
                EXPECT_EQ(call.args[0], &params.rgvarg[args.size() - 1]) << c.what;
            }
        }
    }
}

TEST(DispatchChecks, NamesGiveIdsAndParameterPositions) {
    const std::u16string play = u"PLAY", loops = u"Loops", nothing = u"Nothing";
    LPCOLESTR names[] = {play.c_str(), loops.c_str()};
    DISPID ids[2] = {};
    // Case is ignored, so PLAY finds Play. The two results equal 1 for different reasons: the
    // first is the member's id, the second the zero-based position of loops after file.
    EXPECT_EQ(mv::com::ids_of_names(kInfo, names, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 1);
    LPCOLESTR unknown[] = {nothing.c_str()};
    EXPECT_EQ(mv::com::ids_of_names(kInfo, unknown, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

}  // namespace
