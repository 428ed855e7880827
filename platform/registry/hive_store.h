// The file of one hive under the session root, shared by every process.
//
// The hive lives in registry/<HIVE>.reg, replaced as a whole (write_file_atomic)
// at every change. Changes are read-modify-write under an exclusive flock on
// registry/<HIVE>.lock, so two processes changing the same hive at once lose
// nothing. Each process keeps the parsed hive and reloads it when another
// process committed a change: the lock file also holds a 64-bit generation
// word, mapped shared by every process and raised after each commit, and the
// file's identity (inode, size, times) is compared as well, so a file edited
// by hand is seen too.
//
// Not thread-safe by itself: the registry calls it under its process lock.
// The flock is taken on a descriptor opened for that one change, so a forked
// child never shares a lock with its parent.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/win_types.h"
#include "platform/registry/hive.h"

namespace mv::platform::reg {

class HiveStore {
  public:
    // file_stem names the files ("HKLM"); root_name the hive root in them.
    HiveStore(std::string file_stem, std::string root_name);
    ~HiveStore();
    HiveStore(const HiveStore&) = delete;
    HiveStore& operator=(const HiveStore&) = delete;

    // Runs `body` on the current hive. Its result is returned; a hive file
    // that cannot be read or parsed gives an error without running it.
    LONG read(const std::function<LONG(const Hive&)>& body);
    // Runs `body` under the hive's lock on the current hive; when it sets
    // `changed`, the hive is written back before the lock is released. A
    // failed write gives its error and the change is dropped.
    LONG write(const std::function<LONG(Hive&, bool& changed)>& body);

    const std::string& path() const { return path_; }

  private:
    struct Identity {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t ctime_ns = 0;
        bool operator==(const Identity&) const = default;
    };

    LONG refresh();
    bool map_generation();
    std::uint64_t generation() const;

    std::string path_;
    std::string lock_path_;
    Hive hive_;
    bool loaded_ = false;
    std::uint64_t loaded_generation_ = 0;
    Identity loaded_identity_;
    std::uint64_t* generation_word_ = nullptr;
};

}  // namespace mv::platform::reg
