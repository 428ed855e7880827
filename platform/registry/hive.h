// One hive of the registry in memory: a tree of keys with their values, and
// its text form (the hive file).
//
// Names of keys and values keep their case; they are found and ordered by
// their upper-cased form, as the registry compares names. Every key has an id
// that is unique in its hive for the hive's life (the file keeps the ids and
// the next free one), so that an open handle still names the key it opened
// after the file was reloaded, and a key that was deleted and made again
// under the same name is not taken for the old one. The root key's id is 1.
//
// File form:
//
//   Mervanto Registry 1
//   ;next-key=4
//
//   [HKEY_LOCAL_MACHINE]
//   ;key=1
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE]
//   ;key=2
//   "Com-Port"=dword:00000063
//
// The ";key=" and ";next-key=" lines are comments to a reader of exported
// registry text and carry the ids; a key written without one gets a fresh id
// when the file is read. Value lines are those of reg_text.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/win_types.h"

namespace mv::platform::reg {

// The form by which names are found and ordered (ASCII letters upper-cased).
std::string fold(std::string_view name);

struct RegValue {
    std::string name;
    DWORD type = 0;
    std::string data;
};

struct RegKey {
    std::string name;
    std::uint64_t id = 0;
    RegKey* parent = nullptr;
    std::map<std::string, std::unique_ptr<RegKey>> subkeys;  // by folded name
    std::map<std::string, RegValue> values;                  // by folded name
};

class Hive {
  public:
    // root_name is the name the file gives the root ("HKEY_LOCAL_MACHINE").
    explicit Hive(std::string root_name);
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    RegKey& root() { return root_; }
    const RegKey& root() const { return root_; }
    const std::string& root_name() const { return root_name_; }

    // The key with this id, or null when it is not (or no longer) in the hive.
    RegKey* find(std::uint64_t id) const;
    static RegKey* child(const RegKey& key, std::string_view name);
    // Adds a subkey with a fresh id (the key must not have it yet).
    RegKey& add_child(RegKey& key, std::string_view name);
    // Removes a subkey with everything below it.
    void remove_child(RegKey& key, std::string_view name);

    // Full name of a key, root name first ("HKEY_LOCAL_MACHINE\SOFTWARE").
    std::string full_name(const RegKey& key) const;

    std::string serialize() const;
    // Replaces the contents by those of a hive file. False when the text is
    // not a hive file of this root; the hive is then empty.
    bool parse(std::string_view text);
    // Back to an empty hive (the root alone).
    void clear();

  private:
    void index_tree(RegKey& key);
    void unindex_tree(const RegKey& key);
    void serialize_key(const RegKey& key, std::string& out) const;

    std::string root_name_;
    RegKey root_;
    std::uint64_t next_id_ = 2;
    std::unordered_map<std::uint64_t, RegKey*> index_;
};

}  // namespace mv::platform::reg
