// Windows, messages and timers within one process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/testing/test_root.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_state.h"

namespace {

using mv::testing::ScopedTestRoot;

// What the test window procedure saw.
struct Seen {
    // Window procedures run on worker threads as well as on the test's own thread, so both lists
    // are guarded here.
    std::mutex mutex;
    // Both lists grow together under the lock: entry i of `threads` is the thread that ran entry i
    // of `calls`.
    std::vector<std::pair<HWND, UINT>> calls;
    std::vector<DWORD> threads;
    void add(HWND h, UINT m) {
        std::lock_guard lock(mutex);
        calls.emplace_back(h, m);
        threads.push_back(GetCurrentThreadId());
    }
    // Returns a copy in order of arrival, so the caller can go through it without holding the
    // lock.
    std::vector<UINT> messages_of(HWND h) {
        std::lock_guard lock(mutex);
        std::vector<UINT> out;
        for (auto& [hh, m] : calls)
            if (hh == h) out.push_back(m);
        return out;
    }
};
// Points into the running fixture between SetUp and TearDown; while it is null, test_proc handles
// messages without recording them.
Seen* g_seen = nullptr;
// What test_proc answers to WM_CREATE. A test sets it to -1 to refuse the creation, and SetUp puts
// it back to 0 for the next test.
LRESULT g_create_result = 0;
// Holds the last InSendMessage answer given inside kAsk. The value -1 is neither TRUE nor FALSE,
// so a test that sets it first can tell whether the handler ran at all.
BOOL g_in_send = -1;

constexpr UINT kAsk = WM_USER + 1;     // answers wParam + 1
constexpr UINT kRecord = WM_USER + 2;  // recorded only

// Records a message before handling it, so a message sent from inside a handler is listed after
// the one that caused it.
LRESULT test_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The text queries are left out so that a test can read a title without changing what it later
    // finds in `calls` or at the back of `threads`.
    if (g_seen && m != WM_GETTEXT && m != WM_GETTEXTLENGTH) g_seen->add(h, m);
    switch (m) {
        case WM_CREATE:
            return g_create_result;
        case kAsk:
            // Has to be asked while the message is being handled, because the answer describes the
            // message the calling thread is serving at that moment.
            g_in_send = InSendMessage();
            return static_cast<LRESULT>(w + 1);
        // Posts no quit message, so a thread can destroy a window and still go on pumping its
        // queue.
        case WM_DESTROY:
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

// Gives each test its own session root, and with it a fresh window state, which is why registering
// the same class name in every SetUp succeeds. `root` is declared before `seen`, so it is built
// first and torn down last.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen = &seen;
        g_create_result = 0;
        WNDCLASS wc{};
        wc.lpfnWndProc = test_proc;
        // Room for two 8-byte values, at offsets 0 and 8. Offset 9 would need bytes 9 to 16 and so
        // runs past the end.
        wc.cbWndExtra = 16;
        wc.lpszClassName = "MvTestWindow";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    // `seen` is destroyed soon after this; a window procedure that ran later must not find a
    // pointer to it.
    void TearDown() override { g_seen = nullptr; }
    // Makes a window of the class registered in SetUp on the calling thread, which thereby becomes
    // its owner. Returns 0 when the creation fails, and most tests use the handle unchecked.
    HWND make(const char* title = "test", HWND parent = 0, DWORD style = 0, UINT id = 0) {
        return CreateWindowEx(0, "MvTestWindow", title, style, 0, 0, 10, 10, parent, id, 0,
                              nullptr);
    }
    ScopedTestRoot root;
    Seen seen;
};

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
    HWND parent = make("parent");
    ASSERT_NE(parent, 0u);
    HWND child = make("child", parent, WS_CHILD, 7);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    // Only the parent's handle is passed; the child has to go with it.
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // `calls` is read directly below rather than through messages_of, so the lock is taken here.
    std::lock_guard lock(seen.mutex);
    // Creation runs window by window. Destruction nests: WM_DESTROY goes from the parent down to
    // the child, then WM_NCDESTROY comes back from the child up to the parent.
    std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_NCCREATE}, {parent, WM_CREATE}, {child, WM_NCCREATE},  {child, WM_CREATE},
        {parent, WM_DESTROY},  {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(seen.calls, expected);
}

TEST_F(WindowTest, CreateResultMinusOneFailsTheCreation) {
    g_create_result = -1;
    // Cleared first, so that a nonzero error afterwards must come from the failed creation.
    SetLastError(0);
    EXPECT_EQ(make(), 0u);
    EXPECT_NE(GetLastError(), 0u);
    // A refused creation must also leave no record in the session's window table for a search to
    // find.
    EXPECT_EQ(FindWindow("MvTestWindow", nullptr), 0u);
}

TEST_F(WindowTest, ClassErrors) {
    WNDCLASS wc{};
    wc.lpfnWndProc = test_proc;
    wc.lpszClassName = "mvtestwindow";  // names compare without case
    // SetUp registered "MvTestWindow"; in lower case both names are the same key, so this
    // registration has to be refused.
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(RegisterClass(nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(WindowTest, DefaultProcedureClosesAndKeepsText) {
    HWND h = make("first");
    char buf[64];
    // The returned length leaves out the terminating zero: "first" gives 5.
    EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    EXPECT_TRUE(SetWindowText(h, "second title"));
    EXPECT_EQ(GetWindowTextLength(h), 12);
    // A short buffer gets the start of the text, terminated.
    EXPECT_EQ(GetWindowText(h, buf, 4), 3);
    EXPECT_STREQ(buf, "sec");
    EXPECT_EQ(FindWindow(nullptr, "second title"), h);
    // test_proc has no case for WM_CLOSE, so it reaches DefWindowProc, and that is what destroys
    // the window.
    EXPECT_EQ(SendMessage(h, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, UserDataExtraBytesAndSubclassing) {
    HWND h = make();
    // Setting a value returns the one it replaces, which is 0 in a new window.
    EXPECT_EQ(SetWindowLongPtr(h, GWLP_USERDATA, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 0x1234);
    // Offset 8 is the last one at which a whole 8-byte value fits into the 16 extra bytes.
    EXPECT_EQ(SetWindowLongPtr(h, 8, 99), 0);
    EXPECT_EQ(GetWindowLongPtr(h, 8), 99);
    // A stored value may itself be 0, so only the last error tells a failed read from a successful
    // one; it is cleared beforehand for that reason.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtr(h, 9), 0);  // past the 16 extra bytes
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    // Static, because the lambda below must capture nothing to be convertible to a plain function
    // pointer, and a static can be named without a capture.
    static WNDPROC old_proc = nullptr;
    old_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(h, GWLP_WNDPROC));
    auto sub = [](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == kAsk) return 1000 + CallWindowProc(old_proc, hh, m, w, l);
        return CallWindowProc(old_proc, hh, m, w, l);
    };
    // The unary plus turns the lambda into a function pointer, which can then be cast to the
    // integer the call takes.
    SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+sub));
    // The original procedure answers 1 + 1 = 2 and the subclass adds 1000, so 1002 shows that both
    // ran.
    EXPECT_EQ(SendMessage(h, kAsk, 1, 0), 1002);
}

TEST_F(WindowTest, SendWithinTheThreadIsADirectCall) {
    HWND h = make();
    g_in_send = -1;
    EXPECT_EQ(SendMessage(h, kAsk, 41, 0), 42);
    // A send to a window of the calling thread does not count as a message sent by another thread,
    // so InSendMessage answers FALSE inside it.
    EXPECT_EQ(g_in_send, FALSE);
    EXPECT_EQ(seen.threads.back(), GetCurrentThreadId());
}

// A window on a worker thread that runs a message loop until WM_QUIT.
class Worker {
  public:
    // Returns only once the window exists, so hwnd() and tid() are valid from then on. The wait
    // also keeps `title` alive for as long as the new thread needs it.
    explicit Worker(const char* title = "worker") {
        thread_ = std::thread([this, title] {
            HWND h = CreateWindowEx(0, "MvTestWindow", title, 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
            {
                std::lock_guard lock(mutex_);
                // The handle and the thread id are set under one lock. Once the constructor has
                // seen the handle, the id is there too, and since neither changes afterwards the
                // accessors need no lock.
                hwnd_ = h;
                tid_ = GetCurrentThreadId();
            }
            cv_.notify_all();
            MSG m;
            while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return hwnd_ != 0; });
    }
    // The loop runs while GetMessage returns more than 0, and WM_QUIT makes it return 0. The
    // thread must be joined before its members go, since destroying a joinable std::thread ends
    // the process.
    ~Worker() {
        PostThreadMessage(tid_, WM_QUIT, 0, 0);
        PostMessage(hwnd_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    DWORD tid() const { return tid_; }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    HWND hwnd_ = 0;
    DWORD tid_ = 0;
    std::thread thread_;
};

TEST_F(WindowTest, SendToAnotherThreadRunsThereAndCopiesText) {
    Worker worker;
    g_in_send = -1;
    // The sender waits for the answer, so what the handler wrote on the worker thread can be read
    // as soon as this returns.
    EXPECT_EQ(SendMessage(worker.hwnd(), kAsk, 9, 0), 10);
    EXPECT_EQ(g_in_send, TRUE);
    EXPECT_EQ(seen.threads.back(), worker.tid());
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(worker.hwnd(), &pid), worker.tid());
    EXPECT_EQ(pid, GetCurrentProcessId());
    // Both text calls cross threads here: the new title travels to the worker, and the reply has
    // to come back into this thread's buffer.
    EXPECT_TRUE(SetWindowText(worker.hwnd(), "renamed"));
    char buf[16];
    EXPECT_EQ(GetWindowText(worker.hwnd(), buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "renamed");
}

TEST_F(WindowTest, SendToAWindowThatHasGoneFailsAtOnce) {
    HWND h = make();
    DestroyWindow(h);
    SetLastError(0);
    // A served kAsk would have answered 1 + 1 = 2, so 0 cannot be mistaken for a real reply.
    EXPECT_EQ(SendMessage(h, kAsk, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessage(h, kRecord, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessage(0, kAsk, 1, 0), 0);
}

TEST_F(WindowTest, SendToAThreadThatEndsWithoutServingItFails) {
    // Doubles as the signal that the window exists: the main thread spins until it is nonzero.
    std::atomic<HWND> hwnd{0};
    std::thread t([&] {
        hwnd = CreateWindowEx(0, "MvTestWindow", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        // Wait until the send is queued, then end without serving it.
        auto q = mv::platform::win::current_queue();
        while (!q->has_input(QS_SENDMESSAGE)) std::this_thread::yield();
    });
    while (!hwnd) std::this_thread::yield();
    SetLastError(0);
    // The thread leaves as soon as it sees this send in its queue. The sender must then be
    // released with an error rather than wait for a reply that cannot come.
    EXPECT_EQ(SendMessage(hwnd, kAsk, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    t.join();
    // Nobody called DestroyWindow; the window went when its owner thread ended.
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, SendTimeoutGivesUpAndDropsTheLateAnswer) {
    std::atomic<HWND> hwnd{0};
    std::atomic<bool> release{false};
    std::thread t([&] {
        hwnd = CreateWindowEx(0, "MvTestWindow", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        while (!release) std::this_thread::yield();
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    });
    while (!hwnd) std::this_thread::yield();
    char buf[32] = "untouched";
    // Starts nonzero so that the check below shows the timed-out call writing 0 to the result.
    DWORD_PTR r = 5;
    // The owner spins on `release` and pumps nothing, so the 50 ms are sure to run out with the
    // message still queued.
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf),
                                    SMTO_NORMAL, 50, &r));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(r, 0u);
    // Set only after the timeout has been checked, so the message is served when its sender has
    // already left. The join then makes sure that serving is over before the buffer is compared.
    release = true;
    t.join();
    // The receiver served it after the sender left: the buffer stays as it was.
    EXPECT_STREQ(buf, "untouched");
}

// A message handed over without waiting is served on the window's thread,
// in its order among the sends, with its text copied when it was handed.
TEST_F(WindowTest, AMessageHandedOverWithoutWaitingIsServedInItsOrder) {
    Worker worker;
    char text[16] = "first";
    ASSERT_TRUE(mv::platform::win::send_without_waiting(worker.hwnd(), WM_SETTEXT, 0,
                                                        reinterpret_cast<LPARAM>(text)));
    // The buffer is overwritten after the hand-over. Only a copy taken during that call can still
    // give "first" below, however late the worker serves the message.
    std::strcpy(text, "changed");
    ASSERT_TRUE(mv::platform::win::send_without_waiting(worker.hwnd(), kRecord, 0, 0));
    // A send that waits is served after both.
    EXPECT_EQ(SendMessage(worker.hwnd(), kAsk, 1, 0), 2);
    // The worker's creation messages come first in this list, so only the last three entries are
    // compared; the size check keeps `end() - 3` inside the vector.
    const std::vector<UINT> order = seen.messages_of(worker.hwnd());
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<UINT>(order.end() - 3, order.end()),
              (std::vector<UINT>{WM_SETTEXT, kRecord, kAsk}));
    char buf[16] = {};
    GetWindowText(worker.hwnd(), buf, sizeof buf);
    EXPECT_STREQ(buf, "first");
}

// Only a window of another thread of the process takes a message so; the
// caller sends the others as usual.
TEST_F(WindowTest, AMessageIsHandedOverOnlyToAnotherThreadsWindow) {
    // The three refused cases are a window of the calling thread, a destroyed one and the null
    // handle.
    const HWND own = make();
    const HWND gone = make();
    DestroyWindow(gone);
    for (HWND h : {own, gone, HWND{0}})
        EXPECT_FALSE(mv::platform::win::send_without_waiting(h, kRecord, 0, 0)) << h;
    // A refusal must not turn into a direct call either: the window has to have seen no kRecord.
    for (UINT m : seen.messages_of(own)) EXPECT_NE(m, kRecord);
}

// A thread that does not serve its queue stops taking messages handed over
// once a thousand wait; one whose window goes first tells each sender's
// `undelivered`.
TEST_F(WindowTest, AWindowThatGoesBeforeServingTellsWhatWasNotDelivered) {
    std::atomic<HWND> hwnd{0};
    std::atomic<bool> release{false};
    std::thread t([&] {
        hwnd = CreateWindowEx(0, "MvTestWindow", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
        while (!release) std::this_thread::yield();
        // Runs on the owner thread, as it must, while the handed-over messages are still waiting
        // unserved.
        DestroyWindow(hwnd);
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    });
    while (!hwnd) std::this_thread::yield();
    // Atomic because the callback may run on another thread than this one. The callbacks hold it
    // by reference, so it is read only after the join.
    std::atomic<int> lost{0};
    std::size_t handed = 0;
    while (mv::platform::win::send_without_waiting(hwnd, kRecord, 0, 0, [&] { ++lost; })) ++handed;
    // The loop stops at the first refusal, so `handed` counts exactly the accepted messages.
    EXPECT_EQ(handed, mv::platform::win::kMaxUnansweredSent);
    release = true;
    t.join();
    // Equality also shows that the refused message did not call its callback; otherwise `lost`
    // would be one higher.
    EXPECT_EQ(lost.load(), static_cast<int>(handed));
    for (UINT m : seen.messages_of(hwnd)) EXPECT_NE(m, kRecord);
}

TEST_F(WindowTest, DataMessagesCannotBePosted) {
    HWND h = make();
    COPYDATASTRUCT cds{1, 0, nullptr};
    // These messages carry pointers that are good only while the sender waits, so a post, which
    // returns at once, must refuse them.
    const UINT refused[] = {WM_COPYDATA, WM_SETTEXT, WM_GETTEXT, LB_INSERTSTRING, CB_ADDSTRING};
    for (UINT m : refused) {
        EXPECT_FALSE(PostMessage(h, m, 0, reinterpret_cast<LPARAM>(&cds))) << m;
        EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY) << m;
    }
}

TEST_F(WindowTest, PeekMessageFilters) {
    HWND a = make("a");
    HWND b = make("b");
    ASSERT_TRUE(PostMessage(a, WM_USER + 10, 1, 0));
    ASSERT_TRUE(PostMessage(b, WM_USER + 20, 2, 0));
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 30, 3, 0));
    struct Case {
        HWND hwnd;
        UINT min, max;
        bool found;
        UINT message;
    };
    // A range of 0 to 0 means no filter. In the fourth row both WM_USER + 20 and + 30 lie in the
    // range, and the one posted first is found. In the fifth the range would match, but window `a`
    // holds only + 10. The last range starts just above the highest message posted.
    const Case cases[] = {
        {0, 0, 0, true, WM_USER + 10},
        {b, 0, 0, true, WM_USER + 20},
        {mv::platform::win::kThreadOnly, 0, 0, true, WM_USER + 30},
        {0, WM_USER + 15, WM_USER + 40, true, WM_USER + 20},
        {a, WM_USER + 15, WM_USER + 40, false, 0},
        {0, WM_USER + 31, WM_USER + 40, false, 0},
    };
    for (const Case& c : cases) {
        MSG m{};
        // PM_NOREMOVE leaves the queue as it was, so each row is tried against the same three
        // messages.
        BOOL got = PeekMessage(&m, c.hwnd, c.min, c.max, PM_NOREMOVE);
        EXPECT_EQ(got != FALSE, c.found) << c.hwnd << " " << c.min;
        if (c.found) {
            EXPECT_EQ(m.message, c.message) << c.hwnd << " " << c.min;
        }
    }
    // Removal takes them out one by one, in order.
    std::vector<UINT> order;
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 10, WM_USER + 20, WM_USER + 30}));
}

TEST_F(WindowTest, QuitEndsGetMessageAfterPostedMessages) {
    HWND h = make();
    PostMessage(h, kRecord, 0, 0);
    PostQuitMessage(17);
    MSG m;
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), TRUE);
    EXPECT_EQ(m.message, kRecord);
    // WM_QUIT is reported as FALSE with the message filled in, and the exit code 17 arrives in
    // wParam.
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 17u);
    // No window has this handle. The failure is -1, which counts as true in a plain test, so the
    // loops here compare the result with `> 0`.
    EXPECT_EQ(GetMessage(&m, 0x7777, 0, 0), -1);
}

TEST_F(WindowTest, APostedQueueIsBounded) {
    HWND h = make();
    size_t posted = 0;
    while (PostMessage(h, kRecord, 0, 0)) ++posted;
    // The loop ends at the first refused post, so the count is the exact limit.
    EXPECT_EQ(posted, mv::platform::win::kMaxPostedMessages);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
}

// The hidden application's service thread pulls WM_USER+2 messages of the
// main thread's window and dispatches them itself.
TEST_F(WindowTest, AnotherThreadOfTheProcessPullsAWindowsPostedMessages) {
    HWND h = make();
    PostMessage(h, WM_USER + 2, 4144, 0);
    PostMessage(h, WM_USER + 9, 0, 0);
    PostMessage(h, WM_USER + 2, 4145, 0);
    std::vector<WPARAM> pulled;
    DWORD service_tid = 0;
    // The thread is joined within the same statement, so the plain variables it fills can be read
    // right after it.
    std::thread([&] {
        service_tid = GetCurrentThreadId();
        MSG m;
        // A range of one message number steps over the WM_USER + 9 that lies between the two
        // wanted messages.
        while (PeekMessage(&m, h, WM_USER + 2, WM_USER + 2, PM_REMOVE)) {
            pulled.push_back(m.wParam);
            DispatchMessage(&m);
        }
    }).join();
    EXPECT_EQ(pulled, (std::vector<WPARAM>{4144, 4145}));
    // Dispatching runs the window procedure on the thread that pulled the message, even though
    // another thread owns the window.
    EXPECT_EQ(seen.threads.back(), service_tid);
    // The other message stays for the owner.
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 9u);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, MessageOnlyWindowsAreNotFound) {
    HWND normal = make("same");
    HWND hidden =
        CreateWindowEx(0, "MvTestWindow", "same", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, 0, nullptr);
    ASSERT_NE(hidden, 0u);
    EXPECT_EQ(FindWindow("MvTestWindow", "same"), normal);
    // A message-only window is found only when HWND_MESSAGE is named as the parent to search.
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, 0, "MvTestWindow", nullptr), hidden);
}

TEST_F(WindowTest, FindWindowExWalksChildrenInOrder) {
    HWND dlg = make("dlg");
    HWND c1 = make("x", dlg, WS_CHILD, 1);
    HWND c2 = make("y", dlg, WS_CHILD, 2);
    EXPECT_EQ(FindWindowEx(dlg, 0, nullptr, nullptr), c1);
    // The second argument is the child to start after, so passing each result back in walks the
    // children in creation order until 0.
    EXPECT_EQ(FindWindowEx(dlg, c1, nullptr, nullptr), c2);
    EXPECT_EQ(FindWindowEx(dlg, c2, nullptr, nullptr), 0u);
    EXPECT_EQ(FindWindowEx(dlg, 0, nullptr, "y"), c2);
    EXPECT_EQ(FindWindow(nullptr, "x"), 0u);  // children are not top-level
    EXPECT_TRUE(IsChild(dlg, c2));
}

TEST_F(WindowTest, VisibilityAndEnabling) {
    HWND h = make("v", 0, WS_VISIBLE);
    HWND c = make("c", h, WS_CHILD | WS_VISIBLE, 3);
    EXPECT_TRUE(IsWindowVisible(c));
    // ShowWindow returns whether the window was visible before, not whether the call succeeded.
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));  // was visible
    EXPECT_FALSE(IsWindowVisible(c));     // a hidden parent hides its children
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_TRUE(IsWindowEnabled(c));
    EXPECT_FALSE(EnableWindow(c, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(c));
    EXPECT_TRUE(EnableWindow(c, TRUE));
    auto msgs = seen.messages_of(c);
    // One WM_ENABLE for each real change: the disabling and the enabling.
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_ENABLE), 2);
}

TEST_F(WindowTest, OnlyTheOwnerThreadDestroysAWindow) {
    HWND h = make();
    // Starts TRUE, so the FALSE seen below must come from the call.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(h);
        // The last error belongs to the thread that made the call, so it is fetched before that
        // thread ends.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(h));
}

// Timers.

std::atomic<int> g_timer_proc_calls{0};
void timer_proc(HWND, UINT, UINT_PTR, DWORD) {
    ++g_timer_proc_calls;
}

TEST_F(WindowTest, WindowTimerFiresAndStops) {
    HWND h = make();
    ASSERT_EQ(SetTimer(h, 5, 20, nullptr), 5u);
    int ticks = 0;
    MSG m;
    // The ticks are counted as they leave the queue and are not dispatched; what is tested is the
    // message, not the procedure.
    while (ticks < 3 && GetMessage(&m, 0, 0, 0) > 0) {
        if (m.message == WM_TIMER) {
            EXPECT_EQ(m.hwnd, h);
            EXPECT_EQ(m.wParam, 5u);
            ++ticks;
        }
    }
    EXPECT_TRUE(KillTimer(h, 5));
    EXPECT_FALSE(KillTimer(h, 5));
    // A tick that fell due before the kill must not be left behind for a later read.
    EXPECT_FALSE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(WindowTest, RearmingATimerChangesItsPeriod) {
    HWND h = make();
    SetTimer(h, 1, 60000, nullptr);
    SetTimer(h, 1, 10, nullptr);  // the same id, now 10 ms
    // A guard, not a measure: a one-minute period would never get here.
    PostMessage(h, kRecord, 0, 0);
    MSG m;
    auto start = std::chrono::steady_clock::now();
    bool ticked = false;
    while (!ticked && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        if (GetMessage(&m, 0, 0, 0) > 0 && m.message == WM_TIMER) ticked = true;
    }
    EXPECT_TRUE(ticked);
}

TEST_F(WindowTest, ThreadTimerCallsItsProcedureOnly) {
    g_timer_proc_calls = 0;
    // Without a window the system chooses the id, so the returned value is the one KillTimer
    // needs.
    UINT_PTR id = SetTimer(0, 0, 10, timer_proc);
    ASSERT_NE(id, 0u);
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) {
        DispatchMessage(&m);
        // Leaves after the first tick has been dispatched, so the expected count is exactly 1.
        if (m.message == WM_TIMER) break;
    }
    EXPECT_EQ(g_timer_proc_calls, 1);
    KillTimer(0, id);
    // A WM_TIMER whose lParam is not a registered procedure calls nothing.
    auto forged = [](HWND, UINT, UINT_PTR, DWORD) { g_timer_proc_calls += 100; };
    PostThreadMessage(GetCurrentThreadId(), WM_TIMER, id,
                      reinterpret_cast<LPARAM>(static_cast<TIMERPROC>(forged)));
    // The message itself does arrive; it is the dispatch that must not call the pointer. Had it
    // done so, the count would be 101.
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    DispatchMessage(&m);
    EXPECT_EQ(g_timer_proc_calls, 1);
}

TEST_F(WindowTest, DestroyingAWindowKillsItsTimers) {
    HWND h = make();
    SetTimer(h, 1, 10, nullptr);
    // Asks the queue directly whether the timer is registered, which needs no waiting for a tick
    // that should not come.
    auto q = mv::platform::win::current_queue();
    EXPECT_TRUE(q->timer_registered(h, 1, nullptr));
    DestroyWindow(h);
    EXPECT_FALSE(q->timer_registered(h, 1, nullptr));
}

}  // namespace

// Waiting for kernel objects and messages at once.

namespace {

class MsgWait : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Manual reset and initially unset: once set, it stays so after a wait, which is why each
        // case below begins with ResetEvent.
        event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(event, 0u);
        hwnd = make("waiter");
    }
    void TearDown() override {
        CloseHandle(event);
        WindowTest::TearDown();
    }
    HANDLE event = 0;
    HWND hwnd = 0;
};

TEST_F(MsgWait, EndsForTheObjectOrForInputOfTheMask) {
    // What another thread does while this one waits, and what the wait says.
    struct Case {
        const char* what;
        std::function<void(HWND, HANDLE)> act;
        DWORD mask;
        DWORD expected;
    };
    // With one handle in the wait, WAIT_OBJECT_0 stands for the event and WAIT_OBJECT_0 + 1, the
    // index after the last handle, for input matching the mask.
    const Case cases[] = {
        {"event set", [](HWND, HANDLE e) { SetEvent(e); }, QS_ALLINPUT, WAIT_OBJECT_0},
        {"message posted", [](HWND h, HANDLE) { PostMessage(h, kRecord, 0, 0); }, QS_ALLINPUT,
         WAIT_OBJECT_0 + 1},
        {"posted, not in the mask", [](HWND h, HANDLE) { PostMessage(h, kRecord, 0, 0); },
         QS_SENDMESSAGE, WAIT_TIMEOUT},
        {"message sent", [](HWND h, HANDLE) { SendMessage(h, kAsk, 1, 0); }, QS_SENDMESSAGE,
         WAIT_OBJECT_0 + 1},
    };
    for (const Case& c : cases) {
        ResetEvent(event);
        std::thread other([&] { c.act(hwnd, event); });
        // A case meant to time out waits the full 200 ms; for the others the 20 seconds are only a
        // guard, since the wait ends as soon as the action happens.
        DWORD timeout = c.expected == WAIT_TIMEOUT ? 200 : 20000;
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, timeout, c.mask), c.expected)
            << c.what;
        // Serve what came, so a sender can go on.
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        // Comes after the pump: in the "message sent" case the other thread is blocked until its
        // message is served here, and joining first would hang both.
        other.join();
    }
}

TEST_F(MsgWait, InputAlreadyWaitingEndsItAtOnce) {
    PostMessage(hwnd, kRecord, 0, 0);
    // With no handles the input index is 0, so the result is WAIT_OBJECT_0 itself. The timeout of
    // 0 shows that input already queued is enough.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    MSG m;
    PeekMessage(&m, 0, 0, 0, PM_REMOVE);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    SetTimer(hwnd, 3, 10, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_TIMER), WAIT_OBJECT_0);
    // One handle is announced but no array is given, so the call must fail rather than time out.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
}

// A process that let its session root go (a test's root, at exit) makes no
// session when a thread with windows ends later, nor when it exits.
TEST(SessionLetGo, EndingThreadsAndTheExitMakeNoSession) {
    ScopedTestRoot root;
    // Nothing in the test creates this path, so its existence later means that some code opened a
    // session there.
    const std::string untouched = root.path() + "/untouched";
    auto let_go = [&] {
        // A late user of the session would make this one.
        setenv("MERVANTO_ROOT", untouched.c_str(), 1);
        mv::platform::reset_session_root_for_tests();
    };
    auto make_window = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "MvLetGo";
        RegisterClass(&wc);
        return CreateWindowEx(0, "MvLetGo", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    };
    // `ready` tells the main thread that the window exists, and `go` lets the worker end. Both are
    // guarded by this mutex and share one condition variable.
    std::mutex m;
    std::condition_variable cv;
    bool ready = false, go = false;
    HWND made = 0;
    std::thread t([&] {
        made = make_window();
        std::unique_lock lock(m);
        ready = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready; });
        // The worker is parked in its wait with its window still alive, so the root changes before
        // the thread's end has begun.
        let_go();
        go = true;
    }
    cv.notify_all();
    // Cleanup tied to the thread's end has run by the time the join returns, so the path can be
    // checked after it.
    t.join();
    EXPECT_NE(made, 0u);
    struct stat st {};
    // stat has to fail: a result of 0 would mean that the path exists.
    EXPECT_NE(stat(untouched.c_str(), &st), 0) << "the ending thread made a session";

    // Goes back to the first root, so that the child makes its window in a usable session and lets
    // go of it only afterwards.
    setenv("MERVANTO_ROOT", root.path().c_str(), 1);
    mv::platform::reset_session_root_for_tests();
    // A process with a window exits (its exit handlers run) after letting go.
    pid_t child = mv::testing::start_child([&] {
        if (!make_window()) return 1;
        let_go();
        // std::exit runs the registered exit handlers, and these are what is being tested.
        std::exit(0);
        // Not reached, as std::exit does not return.
        return 0;
    });
    // The child returns 1 when it has no window, so that failure is caught here instead of passing
    // as an exit that made no session.
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    EXPECT_NE(stat(untouched.c_str(), &st), 0) << "the exit made a session";
}

}  // namespace
