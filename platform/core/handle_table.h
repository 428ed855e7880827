// The process's table of kernel-object handles.
//
// A handle is a 32-bit value (a multiple of 4, never 0 and never
// INVALID_HANDLE_VALUE) that names one reference to a kernel object: an event,
// a mutex, a mapping, a thread, a device file ... Each facility of the layer
// derives its objects from KernelObject and puts them in this table;
// CloseHandle removes the reference and the object goes when its last
// reference does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::platform {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // A short name of the kind ("event", "mutex", "device" ...) for diagnostics.
    virtual const char* kind() const = 0;
    // Called when one handle to the object is closed, before the reference
    // goes (a device file cancels the requests its handle issued).
    virtual void on_handle_closed(HANDLE handle) {}
    // Makes a handle to this object in another process of the session
    // (DuplicateHandle into a process other than the caller). Objects that
    // cannot cross processes this way answer false with ERROR_NOT_SUPPORTED.
    virtual bool duplicate_into_process(DWORD target_pid, HANDLE* target_handle);

    // Inheritance into a child process (CreateProcess with inheritance). An
    // object that can be inherited describes itself before the child starts:
    // `kind` names the adopter that makes the child's object, `data` is what
    // that adopter needs (one line of text). Then it is told that the child
    // `pid` (started at `start_time`) has it, or that the start failed.
    // Objects that cannot be inherited answer false and the child does not
    // get them.
    virtual bool prepare_inheritance(std::string* kind, std::string* data) { return false; }
    virtual void inherited_by(const std::string& data, DWORD pid, std::uint64_t start_time) {}
    virtual void inheritance_failed(const std::string& data) {}
};

// Puts a reference into the table and returns its new handle, or 0 when the
// table is full. Values are taken below kForeignHandleBase.
HANDLE handle_insert(std::shared_ptr<KernelObject> object);

// Handle values from here on are never handed out by handle_insert: they
// belong to handles that another process made in this one (DuplicateHandle
// into this process), whose values that process was told and passed on.
inline constexpr HANDLE kForeignHandleBase = 0x40000000u;

// Puts a reference into the table under a value chosen elsewhere (a foreign
// handle). False when the value is taken, 0, INVALID_HANDLE_VALUE or not a
// multiple of 4.
bool handle_insert_at(HANDLE handle, std::shared_ptr<KernelObject> object);

// A facility that makes handles in other processes registers a resolver: a
// lookup (or close) of a foreign value that is not in the table asks each
// resolver, which answers the object that was made for this process under
// that value, or null. The answer is put into the table under the value.
using HandleResolver = std::shared_ptr<KernelObject> (*)(HANDLE handle);
void add_handle_resolver(HandleResolver resolver);

// DuplicateHandle whose source process is another one: a facility whose
// objects can be reached through another process's handle registers a
// puller, which answers an object of this process for that handle (or null
// when the handle is not one of its objects there).
using HandlePuller = std::shared_ptr<KernelObject> (*)(DWORD source_pid, HANDLE source_handle);
void add_handle_puller(HandlePuller puller);
// Asks each puller; null with ERROR_INVALID_HANDLE when none knows it.
std::shared_ptr<KernelObject> pull_handle_from_process(DWORD source_pid, HANDLE source_handle);

// Number of handles of this process that name `object` (a device file is
// cleaned up when the last of them closes, whatever else still holds it).
size_t handle_reference_count(const KernelObject* object);

// The object behind a handle, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> handle_lookup(HANDLE handle);

template <class T>
std::shared_ptr<T> handle_lookup_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(handle_lookup(handle));
}

// Removes a handle. Returns false when it was not in the table.
bool handle_remove(HANDLE handle);

// Handle inheritance. A handle made inheritable (its security attributes or
// OpenProcess say so) passes to a child started with inheritance under the
// same value. The starter puts the list into the child's environment
// (kInheritedHandlesVariable: the child's program and one line a handle);
// the child reserves those values at once, so that no handle of its own
// takes them, and each facility that can make such an object registers its
// adopter, which makes the child's object from the description: at once for
// every handle already reserved, and for those looked up later. Inherited
// handles are inheritable again.
inline constexpr const char* kInheritedHandlesVariable = "MERVANTO_HANDLES";

// False when the handle is not open.
bool handle_set_inheritable(HANDLE handle, bool inheritable);

struct InheritedHandle {
    HANDLE handle = 0;
    std::string kind;
    std::string data;
};

// The text of kInheritedHandlesVariable for a child whose program is the
// host file `program` (the child takes the list only when it runs that file).
std::string inherited_handles_text(const std::string& program,
                                   const std::vector<InheritedHandle>& handles);

// The inheritable handles with their objects.
std::vector<std::pair<HANDLE, std::shared_ptr<KernelObject>>> inheritable_handles();

using HandleAdopter = std::shared_ptr<KernelObject> (*)(const std::string& data);
void add_handle_adopter(const char* kind, HandleAdopter adopter);

// Number of open handles (diagnostics and leak tests).
size_t handle_count();

}  // namespace mv::platform

// Closes a kernel-object handle. FALSE with ERROR_INVALID_HANDLE when the
// handle is not open.
BOOL CloseHandle(HANDLE handle);
