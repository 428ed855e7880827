// Data sections shared by every process of the session that loads one
// library: the stand-in for a section a library marks shared, whose bytes are
// the same in every process that has the library loaded.
//
// A section is a file of the session root ("sections/<name>"), private to the
// session's user, mapped into each process that attaches it. It holds a
// header that fixes the layout (a layout number and the data's size), then
// the data. While no process has it attached it does not count: the first
// process to attach it then gets it as the library's image has it, its data
// set by `initialise` before any other process can attach; every later
// process gets the bytes as they are, so long as its layout is the same one.
// A process that ends, however it ends, no longer holds the section. The
// section is mapped at an address of its own in each process: it holds
// values, never addresses another process could use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mv::platform {

class SharedSection {
  public:
    // Where the data begins within the file (aligned for any lock it holds).
    static constexpr std::size_t kDataOffset = 64;

    // Attaches the section `name` (letters, digits, '.', '_' and '-') of
    // `bytes` bytes. Null with the last error: ERROR_INVALID_NAME for a bad
    // name, ERROR_ACCESS_DENIED when the file is not the session user's
    // private file, ERROR_BAD_FORMAT when the processes that hold it have
    // another layout, ERROR_NOT_ENOUGH_MEMORY or ERROR_DISK_FULL when it
    // cannot be made or mapped.
    static std::unique_ptr<SharedSection> attach(const std::string& name, std::size_t bytes,
                                                 std::uint32_t layout,
                                                 void (*initialise)(void* data));
    // Detaches: the mapping goes, and the process holds the section no more.
    ~SharedSection();
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return bytes_; }
    // Whether this attach found nobody else holding the section and set it up.
    bool fresh() const { return fresh_; }

  private:
    SharedSection() = default;
    int fd_ = -1;
    void* mapping_ = nullptr;
    std::size_t mapped_ = 0;
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    bool fresh_ = false;
};

}  // namespace mv::platform
