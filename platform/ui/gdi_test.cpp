// Recorded drawing: device contexts of windows and bitmaps, what they keep,
// the pixels of what was drawn, and a window's drawing read from another
// process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/window/test_handshake.h"

namespace {

using mv::testing::Handshake;
using mv::testing::ScopedTestRoot;
using mv::ui::Drawing;
using mv::ui::DrawOp;
namespace automation = mv::ui::automation;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// WM_CLOSE reaches DefWindowProc, which destroys the window; the WM_DESTROY that follows then
// posts the quit message. That is what ends the GetMessage loop of the child process in the
// cross-process test.
LRESULT window_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(h, m, w, l);
}

// Registers the class on the first call in a process and finds it again on later ones, so tests
// can call this in any order. WS_POPUP gives a window without a frame, so its client area is the
// full cx by cy.
HWND make_window(const char* title, int cx, int cy) {
    WNDCLASS wc{};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "MvDrawingTest";
    WNDCLASS existing{};
    if (!GetClassInfo(0, wc.lpszClassName, &existing)) RegisterClass(&wc);
    return CreateWindowEx(0, "MvDrawingTest", title, WS_POPUP, 0, 0, cx, cy, 0, 0, 0, nullptr);
}

class Gdi : public ::testing::Test {
  protected:
    ScopedTestRoot root;
};

TEST_F(Gdi, LinesLeaveOutTheirEndAndFillsTheirRightAndBottomEdges) {
    // A memory device context takes a bitmap's size only once that bitmap is selected, so the
    // selection comes before any drawing.
    HDC mem = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(0, 10, 10);
    ASSERT_NE(bitmap, 0u);
    SelectObject(mem, bitmap);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old_pen = SelectObject(mem, red);
    // Covers x 2 to 4 and y 2 to 3: the right value 5 and the bottom value 4 are the first
    // coordinates outside the fill.
    RECT r{2, 2, 5, 4};
    HBRUSH blue = CreateSolidBrush(kBlue);
    EXPECT_TRUE(FillRect(mem, &r, blue));
    EXPECT_TRUE(MoveToEx(mem, 0, 9, nullptr));
    EXPECT_TRUE(LineTo(mem, 0, 6));  // draws y = 9, 8, 7
    struct Case {
        int x, y;
        COLORREF colour;
    } cases[] = {
        {2, 2, kBlue},  {4, 3, kBlue}, {5, 3, kBlack},  // right edge left out
        {4, 4, kBlack},                                 // bottom edge left out
        {0, 9, kRed},   {0, 7, kRed},  {0, 6, kBlack},  // end point left out
        {9, 9, kBlack},                                 // a new bitmap is black
    };
    for (const Case& c : cases) EXPECT_EQ(GetPixel(mem, c.x, c.y), c.colour) << c.x << "," << c.y;
    // Columns run from 0 to 9, so x = 10 is the first one outside and has no colour to return.
    EXPECT_EQ(GetPixel(mem, 10, 0), CLR_INVALID);
    // Still selected: not deleted.
    EXPECT_FALSE(DeleteObject(red));
    // Putting the old pen back frees the red one from the device context; only then does the same
    // DeleteObject call succeed.
    SelectObject(mem, old_pen);
    EXPECT_TRUE(DeleteObject(red));
    // Stock objects belong to the system, and the deletion is expected to be refused.
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN)));
    // The bitmap is still selected here, so the device context has to go first for the bitmap's
    // deletion to succeed. The blue brush was only passed to FillRect and never selected, so its
    // place in this order does not matter.
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(blue));
}

TEST_F(Gdi, WhatFallsOutsideIsNotKeptAndNullObjectsDrawNothing) {
    HDC mem = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(0, 8, 8);
    SelectObject(mem, bitmap);
    // A line that runs out of the bitmap keeps its pixels inside.
    MoveToEx(mem, -4, 2, nullptr);
    LineTo(mem, 20, 2);
    SelectObject(mem, GetStockObject(NULL_PEN));
    MoveToEx(mem, 0, 5, nullptr);
    LineTo(mem, 7, 5);
    // Reaches past the bitmap on all four sides. With the null brush the call still reports
    // success although it paints nothing.
    RECT all{-10, -10, 100, 100};
    EXPECT_TRUE(FillRect(mem, &all, GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(SetPixel(mem, 8, 0, kRed), CLR_INVALID);
    EXPECT_EQ(GetPixel(mem, 0, 2), kBlack);  // the stock black pen
    EXPECT_EQ(GetPixel(mem, 7, 2), kBlack);
    EXPECT_EQ(GetPixel(mem, 3, 5), kBlack);
    // A bitmap sits in one device context at a time; a window's device
    // context takes none.
    HDC other = CreateCompatibleDC(0);
    // The bitmap is still held by the first device context, so the second refuses it and
    // SelectObject returns 0 instead of a previous object.
    EXPECT_EQ(SelectObject(other, bitmap), 0u);
    HWND w = make_window("drawing", 16, 16);
    HDC wdc = GetDC(w);
    EXPECT_EQ(SelectObject(wdc, bitmap), 0u);
    ReleaseDC(w, wdc);
    DeleteDC(other);
    DeleteDC(mem);
    DeleteObject(bitmap);
    DestroyWindow(w);
}

// The display's way: draw a frame in a memory bitmap, copy it to the window
// in one blit; again and again. The window keeps only its last picture.
TEST_F(Gdi, ARepaintedWindowKeepsItsLastPicture) {
    HWND w = make_window("spectrum", 40, 30);
    ASSERT_NE(w, 0u);
    HDC wdc = GetDC(w);
    HDC mem = CreateCompatibleDC(wdc);
    // One pixel larger than the window each way; the blit below takes only the 40 by 30 part.
    HBITMAP bitmap = CreateCompatibleBitmap(wdc, 41, 31);
    SelectObject(mem, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(167, 167, 200));
    HPEN black = CreatePen(PS_SOLID, 1, kBlack);
    SelectObject(mem, black);
    RECT inner{0, 0, 40, 30};
    // Shrinks the rectangle to 1,1 - 39,29. The outermost pixels are therefore never filled and
    // keep the black of a new bitmap, which the check of pixel 0,0 relies on.
    InflateRect(&inner, -1, -1);
    for (int frame = 0; frame < 200; ++frame) {
        FillRect(mem, &inner, brush);
        for (int x = 1; x < 39; ++x) {
            MoveToEx(mem, x, 27, nullptr);
            // The end point is left out, so the line is (frame + x) % 20 pixels long, and a
            // remainder of 0 draws nothing. In the last frame, 199, that happens for x = 1 and x =
            // 21. The longest line, 19 pixels, goes from y = 27 up to 9 and so never touches the
            // marks in row 5.
            LineTo(mem, x, 27 - (frame + x) % 20);
            SetPixel(mem, x, 5, RGB(163, 63, 63));
        }
        ASSERT_TRUE(BitBlt(wdc, 0, 0, 40, 30, mem, 0, 0, SRCCOPY));
    }
    Drawing d;
    ASSERT_TRUE(mv::ui::window_drawing(w, &d));
    EXPECT_EQ(d.width(), 40);
    // One frame's operations: the copy's background, the fill, the lines
    // (one of them empty) and the marks.
    EXPECT_LT(d.ops().size(), 2u + 38u + 38u + 2u);
    // Frame 199: column x has a line of (199 + x) % 20 pixels up from 27.
    const COLORREF background = RGB(167, 167, 200);
    EXPECT_EQ(d.pixel_at(1, 27), background);  // (199 + 1) % 20: no pixel
    EXPECT_EQ(d.pixel_at(2, 27), kBlack);      // one pixel
    EXPECT_EQ(d.pixel_at(2, 26), background);
    EXPECT_EQ(d.pixel_at(3, 26), kBlack);  // two
    EXPECT_EQ(d.pixel_at(5, 5), RGB(163, 63, 63));
    EXPECT_EQ(d.pixel_at(0, 0), kBlack);  // the bitmap's own colour outside the fill
    std::string text = mv::ui::format_drawing(d);
    // The colour is printed as the COLORREF value, with blue in the highest byte: RGB(167, 167,
    // 200) gives c8, a7, a7. The rectangle is the shrunken one from InflateRect.
    EXPECT_NE(text.find("fill 1,1 39,29 #c8a7a7"), std::string::npos) << text.substr(0, 200);
    ReleaseDC(w, wdc);
    DeleteDC(mem);
    DeleteObject(bitmap);
    DeleteObject(brush);
    DeleteObject(black);
    DestroyWindow(w);
}

TEST_F(Gdi, IconsKeepTheSizeTheyWereDrawnTo) {
    HWND w = make_window("icons", 64, 64);
    HDC dc = GetDC(w);
    const HICON icon = LoadIcon(0, MAKEINTRESOURCE(201));
    EXPECT_TRUE(DrawIconEx(dc, 8, 8, icon, 16, 16, 0, 0, DI_NORMAL));
    EXPECT_TRUE(DrawIcon(dc, 30, 30, icon));
    // A negative width and a null icon are both refused. Neither may leave an operation behind,
    // which the exact text compared below confirms.
    EXPECT_FALSE(DrawIconEx(dc, 0, 0, icon, -1, 16, 0, 0, DI_NORMAL));
    EXPECT_FALSE(DrawIconEx(dc, 0, 0, 0, 16, 16, 0, 0, DI_NORMAL));
    ReleaseDC(w, dc);
    Drawing d;
    ASSERT_TRUE(mv::ui::window_drawing(w, &d));
    // Compares everything from the first icon to the end of the text, so an extra operation after
    // the icons would fail too. DrawIconEx records the size it was given, while DrawIcon records
    // none.
    EXPECT_EQ(mv::ui::format_drawing(d).substr(mv::ui::format_drawing(d).find("icon")),
              "icon 8,8 201 16x16\nicon 30,30 201\n");
    // A copy of the small icon's corner keeps it small.
    Drawing copy(64, 64, 0);
    // The 40 by 40 corner holds the whole small icon, which ends at 8 + 16 = 24, and the start of
    // the one at 30,30. Operation 1 is the small icon, and its right and bottom edges must still
    // be 24 after the copy.
    copy.copy(0, 0, 40, 40, d, 0, 0);
    ASSERT_EQ(copy.ops().size(), 3u) << mv::ui::format_drawing(copy);
    EXPECT_EQ(copy.ops()[1].x1, 24);
    EXPECT_EQ(copy.ops()[1].y1, 24);
    DestroyWindow(w);
}

TEST_F(Gdi, AWindowsDrawingIsReadFromAnotherProcess) {
    Handshake to_parent;
    // The value the function returns becomes the child's exit code: 90 if it has no window, 0 once
    // its message loop has ended.
    pid_t child = mv::testing::start_child([&] {
        HWND w = make_window("Phone view", 64, 48);
        if (!w) return 90;
        HDC dc = GetDC(w);
        RECT all{0, 0, 64, 48};
        FillRect(dc, &all, GetStockObject(LTGRAY_BRUSH));
        DrawIcon(dc, 8, 8, LoadIcon(0, MAKEINTRESOURCE(131)));
        SetTextColor(dc, kBlue);
        TextOut(dc, 4, 40, "Line 1", 6);
        ReleaseDC(w, dc);
        // The handle is handed over only after all drawing is done and the device context
        // released, so the parent cannot read a half-finished picture. The child then stays in its
        // message loop to keep the window alive while it is read.
        to_parent.put(w);
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        return 0;
    });
    // Waits for the child's handle; 0 stands for none received and stops the test before anything
    // is read.
    HWND w = to_parent.get_or(0);
    ASSERT_NE(w, 0u);
    Drawing d;
    ASSERT_TRUE(automation::read_drawing(w, &d));
    // Three drawing calls give three operations. SetTextColor adds none of its own: its colour
    // travels with the text operation that follows it.
    ASSERT_EQ(d.ops().size(), 3u) << mv::ui::format_drawing(d);
    EXPECT_EQ(d.ops()[0].kind, DrawOp::Kind::Fill);
    EXPECT_EQ(d.ops()[1].kind, DrawOp::Kind::Icon);
    EXPECT_EQ(d.ops()[1].icon, 131);
    EXPECT_EQ(d.ops()[2].text, "Line 1");
    EXPECT_EQ(d.ops()[2].colour, kBlue);
    EXPECT_EQ(d.pixel_at(63, 47), RGB(192, 192, 192));
    // A window nothing was drawn into has no drawing.
    HWND mine = make_window("empty", 10, 10);
    EXPECT_FALSE(automation::read_drawing(mine, &d));
    // A window can be destroyed only by the thread that owns it, so the parent asks with WM_CLOSE.
    // This has to come before waiting for the child, whose loop would otherwise never end.
    PostMessage(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    DestroyWindow(mine);
}

}  // namespace

namespace {

// A parent that draws its owner-drawn controls and answers the up-down's
// question, recording what it was asked.
struct Parent {
    // One line per message in order of arrival. The tests compare the whole list, so an unexpected
    // or repeated message fails them as well.
    std::vector<std::string> heard;
    // When set, WM_NOTIFY is answered with 1, which tells the up-down control not to make the
    // step.
    bool refuse_steps = false;
};
// A window procedure has no parameter for the fixture's state, so it finds the current record
// here. Null outside an OwnerDrawing test, and then parent_proc leaves everything to
// DefWindowProc.
Parent* g_parent = nullptr;

// A list item drawn as the hidden application's lists draw theirs: the
// selection's fill, the text, bitmap 20 (21 selected) from a memory device
// context, and the focus rectangle.
void draw_list_item(const DRAWITEMSTRUCT* dis) {
    // Recorded before the early return, so that requests for item -1 show up in the list too.
    g_parent->heard.push_back(
        "item " + std::to_string(static_cast<int>(dis->itemID)) + " action " +
        std::to_string(dis->itemAction) + " state " + std::to_string(dis->itemState) + " at " +
        std::to_string(dis->rcItem.top) + "-" + std::to_string(dis->rcItem.bottom));
    // An empty list asks with itemID -1, which has no text to fetch. Such a request is recorded,
    // but nothing is painted for it.
    if (static_cast<int>(dis->itemID) < 0) return;
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    const HBRUSH brush = CreateSolidBrush(selected ? RGB(0, 0, 128) : RGB(255, 255, 255));
    FillRect(dis->hDC, &dis->rcItem, brush);
    DeleteObject(brush);
    char text[32] = {};
    // Sends a message back to the list while the list is still waiting for this drawing to finish.
    // LB_GETTEXT is given no buffer size; the tests' items are one letter long and fit the 32
    // characters.
    SendMessage(dis->hwndItem, LB_GETTEXT, dis->itemID, reinterpret_cast<LPARAM>(text));
    SetBkColor(dis->hDC, selected ? RGB(0, 0, 128) : RGB(255, 255, 255));
    SetTextColor(dis->hDC, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    // The picture takes x 0 to 15, so text starting at 18 leaves a gap of two pixels beside it.
    TextOut(dis->hDC, 18, dis->rcItem.top + 1, text, static_cast<int>(strlen(text)));
    const HBITMAP picture = LoadBitmap(0, MAKEINTRESOURCE(selected ? 21 : 20));
    const HDC memory = CreateCompatibleDC(dis->hDC);
    const HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, 16, 16, memory, 0, 0, SRCCOPY);
    // The picture has to leave the memory device context before it can be deleted, hence the
    // order: old bitmap back, device context, picture.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
    // Drawn last so that the rectangle lies on top of the fill and the picture. The test expects
    // it as the item's final operation.
    if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &dis->rcItem);
}

LRESULT parent_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_parent && m == WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        // The height is noted before it is overwritten, so the test sees what the control proposed
        // (13) as well as the answer it then uses (16).
        g_parent->heard.push_back("measure " + std::to_string(mis->CtlID) + " preset " +
                                  std::to_string(mis->itemHeight));
        mis->itemHeight = 16;
        return TRUE;
    }
    // The returned brush paints the list's background, which stays visible wherever no item covers
    // it.
    if (g_parent && m == WM_CTLCOLORLISTBOX)
        return static_cast<LRESULT>(GetStockObject(GRAY_BRUSH));
    // Has to stand before the general WM_DRAWITEM branch, which would otherwise answer for list
    // boxes as well and write "abc" into every item.
    if (g_parent && m == WM_DRAWITEM &&
        reinterpret_cast<const DRAWITEMSTRUCT*>(l)->CtlType == ODT_LISTBOX) {
        draw_list_item(reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        return TRUE;
    }
    if (g_parent && m == WM_DRAWITEM) {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        // For WM_DRAWITEM, wParam carries the control's id, which is how the records tell the
        // button from the static control.
        g_parent->heard.push_back("draw " + std::to_string(w) + " type " +
                                  std::to_string(dis->CtlType));
        SIZE size{};
        // The font is selected before measuring because the extent depends on it: "abc" comes to
        // 18x13 in this one.
        SelectObject(dis->hDC, GetStockObject(ANSI_VAR_FONT));
        GetTextExtentPoint32(dis->hDC, "abc", 3, &size);
        SetBkMode(dis->hDC, TRANSPARENT);
        TextOut(dis->hDC, 1, 1, "abc", 3);
        g_parent->heard.push_back("extent " + std::to_string(size.cx) + "x" +
                                  std::to_string(size.cy));
        return TRUE;
    }
    if (g_parent && m == WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const NMUPDOWN*>(l);
        g_parent->heard.push_back("delta " + std::to_string(nm->iPos) + " " +
                                  std::to_string(nm->iDelta));
        return g_parent->refuse_steps ? 1 : 0;
    }
    if (g_parent && m == WM_VSCROLL) {
        // The low word is the scroll code and the high word the position: 4 is SB_THUMBPOSITION
        // with the new position, 8 is SB_ENDSCROLL.
        g_parent->heard.push_back("scroll " + std::to_string(LOWORD(static_cast<DWORD>(w))) + " " +
                                  std::to_string(HIWORD(static_cast<DWORD>(w))));
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class OwnerDrawing : public ::testing::Test {
  protected:
    OwnerDrawing() {
        InitCommonControls();
        // Set before the window is created, because its procedure already receives messages during
        // CreateWindowEx.
        g_parent = &parent_;
        WNDCLASS wc{};
        wc.lpfnWndProc = parent_proc;
        wc.lpszClassName = "MvOwnerDrawParent";
        WNDCLASS existing{};
        if (!GetClassInfo(0, wc.lpszClassName, &existing)) RegisterClass(&wc);
        window_ = CreateWindowEx(0, "MvOwnerDrawParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                 0, 0, 0, nullptr);
    }
    ~OwnerDrawing() override {
        // Destroys the child controls along with the parent. The record is detached only
        // afterwards, so messages sent during destruction still find it valid.
        DestroyWindow(window_);
        g_parent = nullptr;
    }
    // For a child window the menu argument holds the control's id. The width is fixed at 60, which
    // is the right edge in the expected focus rectangle.
    HWND child(const char* cls, DWORD style, int id, int height = 20) {
        return CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 60, height, window_,
                              static_cast<HMENU>(id), 0, nullptr);
    }
    ScopedTestRoot root_;
    Parent parent_;
    HWND window_ = 0;
};

TEST_F(OwnerDrawing, OwnerDrawnControlsAreDrawnByTheirParentAtEachInvalidate) {
    const HWND button = child(WC_BUTTON, BS_OWNERDRAW, 7);
    const HWND plain = child(WC_BUTTON, BS_PUSHBUTTON, 8);
    const HWND picture = child(WC_STATIC, SS_OWNERDRAW, 9);
    EXPECT_TRUE(InvalidateRect(button, nullptr, TRUE));
    EXPECT_TRUE(InvalidateRect(plain, nullptr, TRUE));  // draws itself: nothing asked
    EXPECT_TRUE(InvalidateRect(picture, nullptr, TRUE));
    // Each InvalidateRect has the control drawn before it returns, so the records are complete
    // without a message loop. Type 4 is ODT_BUTTON and 5 is ODT_STATIC.
    EXPECT_EQ(parent_.heard, (std::vector<std::string>{"draw 7 type 4", "extent 18x13",
                                                       "draw 9 type 5", "extent 18x13"}));
    Drawing d;
    ASSERT_TRUE(mv::ui::window_drawing(button, &d));
    ASSERT_EQ(d.ops().size(), 1u);
    EXPECT_EQ(d.ops()[0].text, "abc");
    EXPECT_FALSE(InvalidateRect(0x7FFFFFF0, nullptr, TRUE));
}

TEST_F(OwnerDrawing, OwnerDrawnListBoxesHaveTheirItemsDrawnByTheirParent) {
    const HWND list = child(WC_LISTBOX, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_SORT, 30, 40);
    // The question comes once, while the control is being created, so it is already recorded when
    // child() returns.
    EXPECT_EQ(parent_.heard, std::vector<std::string>{"measure 30 preset 13"});
    EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 16);
    // Nothing is drawn before the list is drawn whole once.
    parent_.heard.clear();
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));
    EXPECT_TRUE(parent_.heard.empty());

    // Drawn whole: the parent's background brush, then each item.
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    ASSERT_TRUE(InvalidateRect(list, nullptr, TRUE));
    // Although "b" was added first, sorting makes "a" item 0. Action 1 is ODA_DRAWENTIRE. At 16
    // pixels each, the two items end at y = 32 of the list's 40, leaving row 35 to the background.
    EXPECT_EQ(parent_.heard, (std::vector<std::string>{"item 0 action 1 state 0 at 0-16",
                                                       "item 1 action 1 state 0 at 16-32"}));
    Drawing d;
    ASSERT_TRUE(mv::ui::window_drawing(list, &d));
    EXPECT_EQ(d.pixel_at(30, 35), RGB(128, 128, 128));  // below the items: the parent's brush
    // x = 30 lies to the right of both the picture and the single letter, so it shows the item's
    // fill alone.
    EXPECT_EQ(d.pixel_at(30, 5), RGB(255, 255, 255));

    // A change of selection draws the item that lost it and the one that
    // gained it; the focus adds the focus state and its rectangle.
    parent_.heard.clear();
    SendMessage(list, LB_SETCURSEL, 1, 0);
    SetFocus(list);
    SendMessage(list, LB_SETCURSEL, 0, 0);
    // No InvalidateRect comes before this: selection and focus changes must have redrawn the
    // affected items themselves.
    ASSERT_TRUE(mv::ui::window_drawing(list, &d));
    const std::string text = mv::ui::format_drawing(d);
    EXPECT_NE(text.find("text 18,1 #ffffff \"a\"\nbitmap 0,0 21 16x16\nfocus 0,0 60,16\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("text 18,17 #000000 \"b\"\nbitmap 0,16 20 16x16\n"), std::string::npos)
        << text;
    EXPECT_EQ(d.pixel_at(30, 5), RGB(0, 0, 128));
    SetFocus(0);
    ASSERT_TRUE(mv::ui::window_drawing(list, &d));
    EXPECT_EQ(mv::ui::format_drawing(d).find("focus"), std::string::npos);
    // Action 2 is ODA_SELECT and 4 is ODA_FOCUS; state 1 is selected and 16 has the focus, so 17
    // is both. Selecting item 1 gives state 1, and focus makes it 17. Moving the selection to item
    // 0 draws item 1 with 0, then item 0 with 17. Losing the focus takes 16 away and leaves 1.
    EXPECT_EQ(parent_.heard, (std::vector<std::string>{
                                 "item 1 action 2 state 1 at 16-32",
                                 "item 1 action 4 state 17 at 16-32",
                                 "item 1 action 2 state 0 at 16-32",
                                 "item 0 action 2 state 17 at 0-16",
                                 "item 0 action 4 state 1 at 0-16",
                             }));

    // An empty list that has the focus draws item -1; in a list without a
    // selection the first item shows the focus; a disabled list tells its
    // items so.
    parent_.heard.clear();
    SetFocus(list);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("c"));
    EnableWindow(list, FALSE);
    SetFocus(0);
    // The reset drops the selection, so state 1 does not return: item -1 and then the new item 0
    // carry only the focus, 16. Disabling adds ODS_DISABLED, 4, for 20, and giving up the focus
    // leaves 4.
    EXPECT_EQ(parent_.heard, (std::vector<std::string>{
                                 "item 0 action 4 state 17 at 0-16",
                                 "item -1 action 4 state 16 at 0-16",
                                 "item 0 action 1 state 16 at 0-16",
                                 "item 0 action 1 state 20 at 0-16",
                                 "item 0 action 4 state 4 at 0-16",
                             }));
}

TEST_F(OwnerDrawing, UpDownArrowsAskTheParentAndStayInTheRange) {
    const HWND edit = child(WC_EDIT, 0, 20);
    // UDS_SETBUDDYINT makes the control write its position into its buddy's text, which is why the
    // edit reads "3" after the steps.
    const HWND spin = child(UPDOWN_CLASS, UDS_SETBUDDYINT, 21);
    SendMessage(spin, UDM_SETBUDDY, static_cast<WPARAM>(edit), 0);
    SendMessage(spin, UDM_SETRANGE32, 0, 3);
    SendMessage(spin, UDM_SETPOS32, 0, 2);
    ASSERT_TRUE(automation::spin(spin, true));
    ASSERT_TRUE(automation::spin(spin, true));  // at the top: stays 3
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);
    char text[16] = {};
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "3");
    // Each step first asks with the old position and the change, then reports the position
    // reached, then the end of scrolling. The second step is asked about as 3 + 1, yet the range
    // holds it at 3, and the same reports follow.
    EXPECT_EQ(parent_.heard, (std::vector<std::string>{"delta 2 1", "scroll 4 3", "scroll 8 0",
                                                       "delta 3 1", "scroll 4 3", "scroll 8 0"}));
    // A refused step moves nothing.
    parent_.heard.clear();
    parent_.refuse_steps = true;
    ASSERT_TRUE(automation::spin(spin, false));
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3);
    // Only the question is recorded: after a refusal no scroll messages go out.
    EXPECT_EQ(parent_.heard, std::vector<std::string>{"delta 3 -1"});
    // A new control runs from 100 down to 0: its up arrow steps by -1.
    const HWND fresh = child(UPDOWN_CLASS, 0, 22);
    // UDM_GETRANGE returns the upper limit in the low word and the lower limit in the high word,
    // so MAKELONG(0, 100) means up leads to 0.
    EXPECT_EQ(SendMessage(fresh, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
    parent_.heard.clear();
    parent_.refuse_steps = false;
    ASSERT_TRUE(automation::spin(fresh, true));
    EXPECT_EQ(parent_.heard.front(), "delta 0 -1");
    // The position starts at 0, which is already the upper limit, so the step of -1 is asked about
    // but does not move it.
    EXPECT_EQ(SendMessage(fresh, UDM_GETPOS32, 0, 0), 0);
}

TEST_F(OwnerDrawing, MouseCaptureGoesToOneWindowOfTheProcess) {
    const HWND other = child(WC_STATIC, 0, 30);
    EXPECT_EQ(SetCapture(window_), 0u);
    EXPECT_EQ(GetCapture(), window_);
    // SetCapture returns the window that held the capture until now, so the handover from the
    // parent to its child shows in the result.
    EXPECT_EQ(SetCapture(other), window_);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), 0u);
    // The refused handle must not become the capture window, so GetCapture still returns 0
    // afterwards.
    EXPECT_EQ(SetCapture(0x7FFFFFF0), 0u);  // no window of this process
    EXPECT_EQ(GetCapture(), 0u);
}

}  // namespace
