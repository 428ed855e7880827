// Which folders a process takes as its session root, for root and for other
// users alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/log_file.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/testing/test_root.h"

using namespace mv::platform;

namespace {

// An unprivileged user for the cases run as "another user than root".
constexpr uid_t kOtherUid = 65534;

// A folder for the cases; others may pass through it.
class Base {
  public:
    Base() {
        path_ = std::filesystem::temp_directory_path().string() + "/mervanto-roots-XXXXXX";
        if (!mkdtemp(path_.data())) path_.clear();
        if (!path_.empty()) chmod(path_.c_str(), 0711);
    }
    ~Base() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// What a process running as `uid` makes of `root`: its exit code (0 when it
// took the root) and what it said.
mv::testing::ChildRun take_root(const std::string& root, uid_t uid) {
    return mv::testing::run_child_to_end([&] {
        if (uid != geteuid() && (setgid(uid) != 0 || setuid(uid) != 0)) return 99;
        setenv("MERVANTO_ROOT", root.c_str(), 1);
        reset_session_root_for_tests();
        return session_root() == root ? 0 : 98;
    });
}

// A folder made for `owner` with `mode` (umask aside).
bool make_folder(const std::string& path, uid_t owner, mode_t mode) {
    return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0 &&
           (owner == geteuid() || chown(path.c_str(), owner, owner) == 0);
}

struct HostileRoot {
    const char* what;
    // Makes the root at `path` as a hostile user would leave it for a
    // process running as `victim`; false when it cannot be made here.
    std::function<bool(const std::string& path, uid_t victim)> make;
    const char* reason;  // what the refusal says
};

const HostileRoot kHostileRoots[] = {
    {"a symbolic link to a folder of the user",
     [](const std::string& path, uid_t victim) {
         return make_folder(path + ".real", victim, 0700) &&
                symlink((path + ".real").c_str(), path.c_str()) == 0;
     },
     "symbolic link"},
    {"a folder of another user",
     [](const std::string& path, uid_t victim) {
         // Root's folder for another user; another user's folder for root.
         return make_folder(path, victim == 0 ? kOtherUid : 0, 0700);
     },
     "belongs to another user"},
    {"a folder of the user that everyone may write into",
     [](const std::string& path, uid_t victim) { return make_folder(path, victim, 0777); },
     "other users may write into it"},
    {"a folder of the user that its group may write into",
     [](const std::string& path, uid_t victim) { return make_folder(path, victim, 0770); },
     "other users may write into it"},
    {"a file",
     [](const std::string& path, uid_t victim) {
         FILE* f = std::fopen(path.c_str(), "w");
         if (!f) return false;
         std::fclose(f);
         return victim == geteuid() || chown(path.c_str(), victim, victim) == 0;
     },
     "not a folder"},
};

// The users a case runs as: this one, and (only root may switch) an
// unprivileged one when this is root.
std::vector<uid_t> victims() {
    std::vector<uid_t> v{geteuid()};
    if (geteuid() == 0) v.push_back(kOtherUid);
    return v;
}

}  // namespace

TEST(SessionRoot, AHostileRootIsRefusedWithItsName) {
    if (geteuid() != 0)
        std::fprintf(stderr,
                     "not root: the cases run for this user only, and those that need "
                     "a folder of another user are left out\n");
    for (uid_t victim : victims()) {
        for (const HostileRoot& c : kHostileRoots) {
            Base base;
            ASSERT_FALSE(base.path().empty());
            std::string root = base.path() + "/root";
            if (!c.make(root, victim)) {
                ASSERT_NE(geteuid(), 0u) << c.what;  // root can make every case
                continue;
            }
            auto o = take_root(root, victim);
            SCOPED_TRACE(std::string(c.what) + ", for uid " + std::to_string(victim));
            EXPECT_EQ(o.exit_code, kSessionRefusedExit) << o.said;
            EXPECT_NE(o.said.find(root), std::string::npos) << o.said;
            EXPECT_NE(o.said.find(c.reason), std::string::npos) << o.said;
        }
    }
}

TEST(SessionRoot, AFolderOfTheUserThatOthersMayReadIsMadePrivate) {
    for (uid_t victim : victims()) {
        Base base;
        std::string root = base.path() + "/root";
        ASSERT_TRUE(make_folder(root, victim, 0755));
        auto o = take_root(root, victim);
        EXPECT_EQ(o.exit_code, 0) << o.said;
        struct stat st {};
        ASSERT_EQ(stat(root.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "uid " << victim;
    }
}

TEST(SessionRoot, AMissingRootIsMadePrivate) {
    Base base;
    std::string root = base.path() + "/a/b/root";
    auto o = take_root(root, geteuid());
    EXPECT_EQ(o.exit_code, 0) << o.said;
    struct stat st {};
    ASSERT_EQ(lstat(root.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Root's default root is made by root alone: never a fixed name in a folder
// where anyone may make it first.
TEST(SessionRoot, RootsDefaultIsNotInAFolderAnyoneMayWriteInto) {
    if (geteuid() != 0) GTEST_SKIP() << "only root has root's default";
    int rc = mv::testing::wait_child(mv::testing::start_child([] {
        unsetenv("MERVANTO_ROOT");
        unsetenv("XDG_RUNTIME_DIR");
        reset_session_root_for_tests();
        std::filesystem::path parent = std::filesystem::path(session_root_name()).parent_path();
        struct stat st {};
        if (stat(parent.c_str(), &st) == 0 && (st.st_mode & 0002) != 0) return 1;
        return parent == std::filesystem::temp_directory_path() ? 2 : 0;
    }));
    EXPECT_EQ(rc, 0);
}

// Inside the root nothing is reached through a symbolic link, whoever put
// it there: the file it names is left alone.
TEST(SessionFiles, AreNeverOpenedThroughALink) {
    mv::testing::ScopedTestRoot root;
    Base outside;
    std::string target = outside.path() + "/target";
    ASSERT_TRUE(write_file_atomic(target, "untouched"));
    std::string log = session_path("log/debug.log");
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    EXPECT_LT(open_session_file(log, O_WRONLY | O_CREAT | O_APPEND), 0);
    EXPECT_EQ(errno, ELOOP);
    std::string text;
    EXPECT_FALSE(read_file(log, text));
    ASSERT_TRUE(read_file(target, text));
    EXPECT_EQ(text, "untouched");
}

// A folder inside the root that is a link is not made into a way out.
TEST(SessionFiles, AFolderInsideTheRootThatIsALinkIsNotFollowed) {
    mv::testing::ScopedTestRoot root;
    Base outside;
    ASSERT_EQ(symlink(outside.path().c_str(), (root.path() + "/kobj").c_str()), 0);
    std::string path = session_path("kobj/ns/n-Name");
    EXPECT_LT(open_session_file(path, O_RDWR | O_CREAT), 0);
    EXPECT_FALSE(std::filesystem::exists(outside.path() + "/ns"));
}

// The log file stays open between lines, and its lines still reach the file
// at the session's path when that file is removed or moved away, or when the
// session root changes.
TEST(SessionLog, LinesFollowTheFileAtTheSessionsPath) {
    auto lines_of = [](const std::string& path) {
        std::string text;
        read_file(path, text);
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(line.find(' ') + 1));  // after the time
        return out;
    };
    std::string first_log;
    {
        mv::testing::ScopedTestRoot root;
        first_log = session_path("log/test.log");
        append_session_log("log/test.log", "one");
        append_session_log("log/test.log", "two");
        EXPECT_EQ(lines_of(first_log), (std::vector<std::string>{"one", "two"}));
        ASSERT_EQ(unlink(first_log.c_str()), 0);
        append_session_log("log/test.log", "after removal");
        EXPECT_EQ(lines_of(first_log), (std::vector<std::string>{"after removal"}));
        ASSERT_EQ(rename(first_log.c_str(), (first_log + ".old").c_str()), 0);
        append_session_log("log/test.log", "after a move");
        EXPECT_EQ(lines_of(first_log), (std::vector<std::string>{"after a move"}));
        std::filesystem::remove_all(root.path() + "/log");
        append_session_log("log/test.log", "in a new folder");
        EXPECT_EQ(lines_of(first_log), (std::vector<std::string>{"in a new folder"}));
    }
    mv::testing::ScopedTestRoot next;
    append_session_log("log/test.log", "next root");
    EXPECT_EQ(lines_of(session_path("log/test.log")), (std::vector<std::string>{"next root"}));
}
