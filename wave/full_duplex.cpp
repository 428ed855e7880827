/*
 * Matches playback and recording by program name and tells the hidden window when one program
 * starts or stops doing both. An open writes the name to the driver record, takes a free entry in
 * its direction's table and looks the name up in the opposite one; a hit stores the slot pair and
 * sends the start message. Closing a direction's last stream clears the entry and, if the other
 * direction still holds the name, the pair, then sends the end message. The tables' mutex and the
 * driver lock are taken in turn, not nested.
 */
#include "wave/full_duplex.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "platform/loader/library.h"
#include "wave/driver_state.h"
#include "wave/trace.h"

namespace mv::wave {
namespace {

constexpr std::size_t kNameMax = 19;
constexpr DWORD kFullDuplexStart = 4213;
constexpr DWORD kFullDuplexEnd = 4214;

struct Entry {
    std::string name;  // empty: free
    LONG slot = kNoSlot;
};

struct Tables {
    std::mutex m;
    std::array<Entry, kSlotCount> out, in;
};

Tables& tables() {
    static Tables t;
    return t;
}

std::array<Entry, kSlotCount>& table(Tables& t, Direction d) {
    return d == Direction::Out ? t.out : t.in;
}

// Stored and looked-up names are cut alike, so a 25-character file name is found by its first 19
// characters. Programs that agree in those 19 count as one.
std::string table_name() {
    std::string name = program_file_name();
    if (name.size() > kNameMax) name.resize(kNameMax);
    return name;
}

// The result points into the table, so use it while the tables' mutex is held. Empty names mark
// free entries and are skipped.
const Entry* find(const std::array<Entry, kSlotCount>& t, const std::string& name) {
    for (const Entry& e : t)
        if (!e.name.empty() && e.name == name) return &e;
    return nullptr;
}

bool designed_full_duplex(const std::string& name) {
    return strcasecmp(name.c_str(), "Obrifa.exe") == 0 ||
           strcasecmp(name.c_str(), "Tenvex.exe") == 0;
}

void trace_tables(const Tables& t) {
    for (int i = 0; i < kSlotCount; ++i) trace(" OutApp(%d)=[%s]", i, t.out[i].name.c_str());
    for (int i = 0; i < kSlotCount; ++i) trace(" InApp(%d)=[%s]", i, t.in[i].name.c_str());
}

}  // namespace

std::string program_file_name() {
    char path[1024] = {};
    // Module 0 stands for the process's executable, not for the library this code sits in.
    GetModuleFileName(0, path, sizeof path);
    std::string p(path);
    const auto cut = p.find_last_of("\\:/");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

bool program_is(const char* name) {
    return strcasecmp(program_file_name().c_str(), name) == 0;
}

void note_stream_open(Direction d, LONG slot) {
    Tables& t = tables();
    const std::string name = table_name();
    if (valid_slot(slot)) {
        DriverLock lock;
        char* to = record().slot_programs[d == Direction::Out ? 0 : 1][slot];
        // Clearing the field and copying at most one byte less than its size keeps the stored name
        // terminated.
        std::memset(to, 0, kProgramNameBytes);
        std::memcpy(to, name.data(), std::min<std::size_t>(name.size(), kProgramNameBytes - 1));
    }
    LONG other_slot = kNoSlot;
    {
        std::lock_guard guard(t.m);
        // If the table is full the name is not stored, but the lookup in the opposite table still
        // runs.
        for (Entry& e : table(t, d)) {
            if (!e.name.empty()) continue;
            e.name = name;
            e.slot = slot;
            break;
        }
        const Entry* other =
            find(table(t, d == Direction::Out ? Direction::In : Direction::Out), name);
        if (other) other_slot = other->slot;
    }
    {
        std::lock_guard guard(t.m);
        trace_tables(t);
    }
    if (other_slot == kNoSlot) return;
    // Both opening orders give the same pair: playback in slot 2 and recording in slot 5 yield 2,5
    // whichever came last.
    const LONG playback = d == Direction::Out ? slot : other_slot;
    const LONG recording = d == Direction::Out ? other_slot : slot;
    {
        DriverRecord& r = record();
        DriverLock lock;
        r.fdx_playback_slot = playback;
        r.fdx_recording_slot = recording;
    }
    trace("!FDX Started=[%s] %d,%d", name.c_str(), static_cast<int>(playback),
          static_cast<int>(recording));
    tell_hidden(kFullDuplexStart, designed_full_duplex(name) ? 1 : 0, false);
}

void note_last_stream_closed(Direction d) {
    Tables& t = tables();
    const std::string name = table_name();
    bool found = false, other = false;
    {
        std::lock_guard guard(t.m);
        for (Entry& e : table(t, d)) {
            if (e.name.empty() || e.name != name) continue;
            e = Entry{};
            found = true;
            break;
        }
        other = find(table(t, d == Direction::Out ? Direction::In : Direction::Out), name);
    }
    // Without an entry under this name there is nothing to end, so the record and the hidden
    // window are left alone.
    if (!found) return;
    {
        DriverRecord& r = record();
        DriverLock lock;
        (d == Direction::Out ? r.fdx_playback_slot : r.fdx_recording_slot) = kNoSlot;
    }
    {
        std::lock_guard guard(t.m);
        trace_tables(t);
    }
    if (!other) return;
    trace("!FDX Ended=[%s]", name.c_str());
    {
        DriverRecord& r = record();
        DriverLock lock;
        r.fdx_playback_slot = kNoSlot;
        r.fdx_recording_slot = kNoSlot;
    }
    tell_hidden(kFullDuplexEnd, designed_full_duplex(name) ? 1 : 0, false);
}

std::string program_listing(Direction d) {
    Side s = side(d);
    const auto& names = record().slot_programs[d == Direction::Out ? 0 : 1];
    std::string list;
    DriverLock lock;
    for (int i = 0; i < kSlotCount; ++i) {
        // A slot can still be marked in use after its process has gone; the owner check keeps such
        // names out of the list.
        if (!s.slots[i].in_use || !owner_running(s.slots[i])) continue;
        list.append(names[i], strnlen(names[i], kProgramNameBytes));
        list += ",";
    }
    return list;
}

}  // namespace mv::wave
