/*
 * Keeps a tree of registry keys in memory and turns it into text and back. Each key is owned by
 * its parent's subkey map, while index_ holds plain pointers into the same tree for lookup by id,
 * so whatever adds or removes keys must update both. New ids come from next_id_, which is written
 * out with the tree and so carries on after a reload. Parsing builds the tree first, settles the
 * ids once the whole text is read, and fills the index last.
 */
#include "platform/registry/hive.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/registry/reg_text.h"

namespace mv::platform::reg {
namespace {

constexpr std::string_view kHeader = "Mervanto Registry 1";
constexpr std::string_view kKeyTag = ";key=";
constexpr std::string_view kNextTag = ";next-key=";

bool parse_u64(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the whole text: "12x", a sign or a value too large for 64 bits is
    // refused.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

std::string fold(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

Hive::Hive(std::string root_name) : root_name_(std::move(root_name)) {
    root_.name = root_name_;
    root_.id = 1;
    // The index points into this object itself, which is why a hive cannot be copied.
    index_[1] = &root_;
}

RegKey* Hive::find(std::uint64_t id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
}

RegKey* Hive::child(const RegKey& key, std::string_view name) {
    auto it = key.subkeys.find(fold(name));
    return it == key.subkeys.end() ? nullptr : it->second.get();
}

RegKey& Hive::add_child(RegKey& key, std::string_view name) {
    auto made = std::make_unique<RegKey>();
    made->name = std::string(name);
    made->id = next_id_++;
    made->parent = &key;
    RegKey& ref = *made;
    index_[ref.id] = &ref;
    // Moving the pointer leaves the key where it is, so the index entry and the returned reference
    // stay valid. If the name were already present, this would destroy the old subtree and leave
    // its index entries dangling.
    key.subkeys[fold(name)] = std::move(made);
    return ref;
}

void Hive::remove_child(RegKey& key, std::string_view name) {
    auto it = key.subkeys.find(fold(name));
    if (it == key.subkeys.end()) return;
    // Must come before the erase, which frees the keys whose ids are read here.
    unindex_tree(*it->second);
    key.subkeys.erase(it);
}

void Hive::unindex_tree(const RegKey& key) {
    index_.erase(key.id);
    for (const auto& [_, sub] : key.subkeys) unindex_tree(*sub);
}

void Hive::index_tree(RegKey& key) {
    index_[key.id] = &key;
    for (auto& [_, sub] : key.subkeys) index_tree(*sub);
}

std::string Hive::full_name(const RegKey& key) const {
    std::vector<const RegKey*> chain;
    for (const RegKey* k = &key; k && k != &root_; k = k->parent) chain.push_back(k);
    std::string out = root_name_;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += '\\';
        out += (*it)->name;
    }
    return out;
}

void Hive::clear() {
    root_.subkeys.clear();
    root_.values.clear();
    index_.clear();
    index_[1] = &root_;
    next_id_ = 2;
}

void Hive::serialize_key(const RegKey& key, std::string& out) const {
    out += '\n';
    out += '[';
    out += full_name(key);
    out += "]\n";
    // The id line has to follow its section line, because parse gives it to the key named last.
    out += kKeyTag;
    out += std::to_string(key.id);
    out += '\n';
    for (const auto& [_, v] : key.values) {
        out += format_value_line(v.name, v.type, v.data);
        out += '\n';
    }
    for (const auto& [_, sub] : key.subkeys) serialize_key(*sub, out);
}

std::string Hive::serialize() const {
    std::string out(kHeader);
    out += '\n';
    out += kNextTag;
    // Without this number the id of a deleted last key would be given out again: with ids 1 to 5
    // and key 5 deleted, the highest left is 4, but 6 is stored.
    out += std::to_string(next_id_);
    out += '\n';
    serialize_key(root_, out);
    return out;
}

bool Hive::parse(std::string_view text) {
    clear();
    std::uint64_t next_from_file = 0;
    RegKey* current = nullptr;
    bool seen_header = false;
    // Keys that the file gives no usable id get one after reading, in file
    // order, so that every process reading the same file gives the same ids.
    std::vector<RegKey*> without_id;
    std::unordered_map<std::uint64_t, RegKey*> ids;
    ids[1] = &root_;

    size_t pos = 0;
    // The last line needs no newline; a text that ends in one just yields a final empty line.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!seen_header) {
            if (line.empty()) continue;
            if (line != kHeader) return clear(), false;
            seen_header = true;
            continue;
        }
        if (line.empty()) continue;
        if (line.substr(0, kNextTag.size()) == kNextTag) {
            if (!parse_u64(line.substr(kNextTag.size()), next_from_file)) return clear(), false;
            continue;
        }
        if (line.substr(0, kKeyTag.size()) == kKeyTag) {
            std::uint64_t id = 0;
            if (!current || !parse_u64(line.substr(kKeyTag.size()), id)) return clear(), false;
            if (current == &root_) continue;
            // The first usable id wins. If two sections both say 5, the second key keeps 0 for now
            // and gets a fresh id at the end.
            if (current->id == 0 && id > 1 && !ids.count(id)) {
                current->id = id;
                ids[id] = current;
                without_id.erase(std::remove(without_id.begin(), without_id.end(), current),
                                 without_id.end());
            }
            continue;
        }
        // Other comments are skipped, but only after the two tags above, which also start with a
        // semicolon.
        if (line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return clear(), false;
            std::string_view path = line.substr(1, line.size() - 2);
            if (fold(path.substr(0, root_name_.size())) != fold(root_name_)) return clear(), false;
            path.remove_prefix(root_name_.size());
            current = &root_;
            if (!path.empty()) {
                // The root name must end here or be followed by a backslash, so a longer name that
                // merely starts with it is refused.
                if (path[0] != '\\') return clear(), false;
                path.remove_prefix(1);
            }
            while (!path.empty()) {
                size_t slash = path.find('\\');
                std::string_view part = path.substr(0, slash);
                if (part.empty()) return clear(), false;
                RegKey* next = child(*current, part);
                // Missing parents are made on the way, so a section for A\B alone creates both
                // keys; A keeps id 0 unless its own section follows.
                if (!next) {
                    auto made = std::make_unique<RegKey>();
                    made->name = std::string(part);
                    made->parent = current;
                    next = made.get();
                    current->subkeys[fold(part)] = std::move(made);
                    without_id.push_back(next);
                }
                current = next;
                path =
                    slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            }
            continue;
        }
        RegValue v;
        if (!current || !parse_value_line(line, v.name, v.type, v.data)) return clear(), false;
        // A later value whose name differs only in case replaces the earlier one.
        current->values[fold(v.name)] = std::move(v);
    }

    std::uint64_t highest = 1;
    for (const auto& [id, _] : ids) highest = std::max(highest, id);
    // With ids 1, 2 and 7 and a stored next id of 4, counting goes on at 8; a stored 10 would win.
    // Keys without an id then take 8, 9 and so on, which cannot collide with an id from the file.
    next_id_ = std::max(next_from_file, highest + 1);
    for (RegKey* k : without_id) k->id = next_id_++;
    index_.clear();
    index_tree(root_);
    return true;
}

}  // namespace mv::platform::reg
