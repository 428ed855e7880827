/*
 * Reads and writes RIFF files through handles that map to shared records, each with a disk file
 * handle and a position of its own. Opening registers a record; the other calls look it up under
 * the global lock, let that lock go, then hold the record's own lock while they work. Reads,
 * writes and chunk headers go through one transfer routine that advances the position and enforces
 * the 2 GiB limit. A chunk being written depends on call order: create it, write its data, then
 * ascend with the position at the data's end, inner chunks before outer ones.
 */
#include "platform/mm/mmio.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/file_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/mm/mmsystem.h"
#include "platform/paths/disk_file.h"

namespace {

// The largest position a LONG result can report. Positions are kept in long long so that sums with
// counts and sizes can be checked against it without wrapping.
constexpr long long kMaxPosition = 0x7FFFFFFF;

// Held by shared_ptr, so a call that has looked the record up keeps it alive while mmioClose drops
// it from the map. The mutex guards position and makes a multi-step chunk operation one unit.
struct MmioFile {
    HANDLE file = 0;
    long long position = 0;
    std::mutex mutex;
};

// Guards the map and the handle counter. It is not held together with a file's mutex, so a slow
// transfer on one file does not block lookups of others.
std::mutex g_mutex;
std::map<HMMIO, std::shared_ptr<MmioFile>> g_files;
HMMIO g_next = 0x20000;  // never 0, never reused while the process runs

std::shared_ptr<MmioFile> find_file(HMMIO mmio) {
    std::lock_guard lock(g_mutex);
    auto it = g_files.find(mmio);
    return it == g_files.end() ? nullptr : it->second;
}

MMRESULT open_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return MMIOERR_FILENOTFOUND;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return MMIOERR_PATHNOTFOUND;
        case ERROR_ACCESS_DENIED:
            return MMIOERR_ACCESSDENIED;
        case ERROR_SHARING_VIOLATION:
            return MMIOERR_SHARINGVIOLATION;
        default:
            return MMIOERR_CANNOTOPEN;
    }
}

// Bytes moved at the file's position, which advances by them; -1 when the
// transfer failed.
LONG transfer(MmioFile& f, bool write, void* buffer, LONG count) {
    if (count < 0) return -1;
    if (count == 0) return 0;
    // Past the limit a write is refused whole, while a read is shortened: at 0x7FFFFFFE a read of
    // 10 becomes a read of 2.
    if (f.position + count > kMaxPosition + 1) {
        if (write) return -1;
        count = static_cast<LONG>(kMaxPosition + 1 - f.position);
    }
    DWORD done = 0;
    if (mv::platform::disk_file_transfer(f.file, write, buffer, static_cast<DWORD>(count),
                                         f.position, &done) != 1)
        return -1;
    // A short write counts as a failure and leaves the position where it was.
    if (write && done != static_cast<DWORD>(count)) return -1;
    f.position += done;
    return static_cast<LONG>(done);
}

// A short read is a failure here, yet the position has moved by what was read; mmioDescend puts it
// back.
bool read_exact(MmioFile& f, void* buffer, LONG count) {
    return transfer(f, false, buffer, count) == count;
}

// Writes a little-endian value elsewhere in the file, borrowing the position and restoring it
// whether or not the write succeeds. The caller holds the file's mutex.
bool write_dword(MmioFile& f, long long at, DWORD value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    const long long keep = f.position;
    f.position = at;
    const bool ok = transfer(f, true, const_cast<std::uint8_t*>(bytes), 4) == 4;
    f.position = keep;
    return ok;
}

DWORD get_dword(const std::uint8_t* p) {
    // The top byte is widened before its shift because 0x80 or more shifted by 24 does not fit a
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// The chunk's end, its pad byte included.
long long chunk_end(const MMCKINFO& chunk) {
    // Data at 46 with size 5 ends at 46 + 5 + 1 = 52. The sum is 64-bit, so a size near 0xFFFFFFFF
    // cannot wrap to a small offset.
    return static_cast<long long>(chunk.dwDataOffset) + chunk.cksize + (chunk.cksize & 1);
}

}  // namespace

HMMIO mmioOpen(LPSTR file_name, LPMMIOINFO info, DWORD flags) {
    auto refuse = [&](MMRESULT error) -> HMMIO {
        if (info) info->wErrorRet = error;
        return HMMIO{0};
    };
    constexpr DWORD kKnown = MMIO_WRITE | MMIO_READWRITE | 0x70u | MMIO_CREATE | MMIO_ALLOCBUF;
    if ((flags & ~kKnown) != 0 || (flags & 3) == 3) return refuse(MMSYSERR_INVALFLAG);
    if (!file_name || (info && (info->pIOProc || info->fccIOProc || info->pchBuffer)))
        return refuse(MMSYSERR_INVALPARAM);
    DWORD access = GENERIC_READ;
    if (flags & MMIO_WRITE) access = GENERIC_WRITE;
    if (flags & MMIO_READWRITE) access = GENERIC_READ | GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // The share mode is a number within these bits, not a set of flags: MMIO_DENYREAD (0x30) has
    // the bits of both MMIO_EXCLUSIVE and MMIO_DENYWRITE. The values 0x50 to 0x70 are refused.
    switch (flags & 0x70u) {
        case MMIO_EXCLUSIVE:
            share = 0;
            break;
        case MMIO_DENYWRITE:
            share = FILE_SHARE_READ;
            break;
        case MMIO_DENYREAD:
            share = FILE_SHARE_WRITE;
            break;
        case MMIO_COMPAT:
        case MMIO_DENYNONE:
            break;
        default:
            return refuse(MMSYSERR_INVALFLAG);
    }
    // A file made for writing only is still read by the chunk functions.
    if (flags & MMIO_CREATE) access |= GENERIC_READ | GENERIC_WRITE;
    HANDLE file = mv::platform::create_disk_file(
        file_name, access, share, nullptr, (flags & MMIO_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE || file == 0) return refuse(open_error(GetLastError()));
    auto f = std::make_shared<MmioFile>();
    f->file = file;
    std::lock_guard lock(g_mutex);
    const HMMIO value = g_next++;
    g_files[value] = f;
    if (info) info->wErrorRet = MMSYSERR_NOERROR;
    return value;
}

// Taking the entry out first means that of two closes only one gets the record. The handle value
// is gone even when CloseHandle fails.
MMRESULT mmioClose(HMMIO mmio, UINT) {
    std::shared_ptr<MmioFile> f;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_files.find(mmio);
        if (it == g_files.end()) return MMSYSERR_INVALHANDLE;
        f = std::move(it->second);
        g_files.erase(it);
    }
    // Waits for an operation that holds this file to finish before its handle is closed.
    std::lock_guard lock(f->mutex);
    return CloseHandle(f->file) ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
}

LONG mmioRead(HMMIO mmio, HPSTR buffer, LONG count) {
    auto f = find_file(mmio);
    if (!f || (!buffer && count > 0)) return -1;
    std::lock_guard lock(f->mutex);
    return transfer(*f, false, buffer, count);
}

LONG mmioWrite(HMMIO mmio, const char* buffer, LONG count) {
    auto f = find_file(mmio);
    if (!f || (!buffer && count > 0)) return -1;
    std::lock_guard lock(f->mutex);
    return transfer(*f, true, const_cast<char*>(buffer), count);
}

LONG mmioSeek(HMMIO mmio, LONG offset, int origin) {
    auto f = find_file(mmio);
    if (!f) return -1;
    std::lock_guard lock(f->mutex);
    long long base = 0;
    switch (origin) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = f->position;
            break;
        case SEEK_END:
            if (!mv::platform::disk_file_size(f->file, &base)) return -1;
            break;
        default:
            return -1;
    }
    const long long to = base + offset;
    // The position changes only after this check. The file's size is not a bound, so a position
    // beyond the end is accepted.
    if (to < 0 || to > kMaxPosition) return -1;
    f->position = to;
    return static_cast<LONG>(to);
}

// Walks sibling chunks from the current position. The wanted id and type are taken from chunk,
// which is overwritten only on a match; when nothing is found, both chunk and position are as
// before.
MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags) {
    auto f = find_file(mmio);
    if (!f) return MMSYSERR_INVALHANDLE;
    if (!chunk) return MMSYSERR_INVALPARAM;
    const UINT find = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
    if (find != 0 && find != MMIO_FINDCHUNK && find != MMIO_FINDRIFF && find != MMIO_FINDLIST)
        return MMSYSERR_INVALFLAG;
    std::lock_guard lock(f->mutex);
    long long limit = kMaxPosition + 1;
    // A RIFF parent with data at 8 and size 16 gives a limit of 24, so a header starting at 24 is
    // outside it.
    if (parent) limit = static_cast<long long>(parent->dwDataOffset) + parent->cksize;
    const FOURCC want_id = find == MMIO_FINDRIFF   ? FOURCC_RIFF
                           : find == MMIO_FINDLIST ? FOURCC_LIST
                                                   : chunk->ckid;
    const FOURCC want_type = chunk->fccType;
    const long long start = f->position;
    for (;;) {
        if (f->position + 8 > limit) break;
        std::uint8_t header[8];
        if (!read_exact(*f, header, 8)) break;
        MMCKINFO found{get_dword(header), get_dword(header + 4), 0, static_cast<DWORD>(f->position),
                       0};
        const bool listed = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        // The type is part of the chunk's data: dwDataOffset already points at it and cksize
        // counts it. After a match the position is past the type, at the first inner chunk.
        if (listed) {
            std::uint8_t type[4];
            if (f->position + 4 > limit || !read_exact(*f, type, 4)) break;
            found.fccType = get_dword(type);
        }
        bool match = find == 0 || found.ckid == want_id;
        if (match && (find == MMIO_FINDRIFF || find == MMIO_FINDLIST))
            match = found.fccType == want_type;
        if (match) {
            *chunk = found;
            return MMSYSERR_NOERROR;
        }
        // Skips the whole chunk, so a RIFF or LIST that does not match is not searched inside. The
        // next offset is at least 8 past this header, so the loop always advances.
        const long long next = chunk_end(found);
        if (next > kMaxPosition) break;
        f->position = next;
    }
    f->position = start;
    return MMIOERR_CHUNKNOTFOUND;
}

// For a dirty chunk the size comes from the current position, so seeking back before this call
// would record a smaller size. A failure before the flag is cleared leaves the chunk dirty.
MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT) {
    auto f = find_file(mmio);
    if (!f) return MMSYSERR_INVALHANDLE;
    if (!chunk) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(f->mutex);
    if (chunk->dwFlags & MMIO_DIRTY) {
        if (f->position < chunk->dwDataOffset) return MMIOERR_CANNOTSEEK;
        // A form with data at 8 and the position at 52 gets size 44, which goes into the four
        // bytes just before the data, at offset 4.
        const DWORD size = static_cast<DWORD>(f->position - chunk->dwDataOffset);
        if (size != chunk->cksize) {
            if (chunk->dwDataOffset < 4 || !write_dword(*f, chunk->dwDataOffset - 4, size))
                return MMIOERR_CANNOTWRITE;
            chunk->cksize = size;
        }
        // write_dword has restored the position, so the pad byte lands right after the data. The
        // recorded size does not count it.
        if (size & 1) {
            char pad = 0;
            if (transfer(*f, true, &pad, 1) != 1) return MMIOERR_CANNOTWRITE;
        }
        chunk->dwFlags &= ~MMIO_DIRTY;
    }
    const long long end = chunk_end(*chunk);
    if (end > kMaxPosition) return MMIOERR_CANNOTSEEK;
    f->position = end;
    return MMSYSERR_NOERROR;
}

// The caller's cksize is written as a provisional size; mmioAscend replaces it if the data written
// differs.
MMRESULT mmioCreateChunk(HMMIO mmio, LPMMCKINFO chunk, UINT flags) {
    auto f = find_file(mmio);
    if (!f) return MMSYSERR_INVALHANDLE;
    if (!chunk) return MMSYSERR_INVALPARAM;
    const UINT kind = flags & (MMIO_CREATERIFF | MMIO_CREATELIST);
    if (kind == (MMIO_CREATERIFF | MMIO_CREATELIST)) return MMSYSERR_INVALFLAG;
    std::lock_guard lock(f->mutex);
    if (kind == MMIO_CREATERIFF) chunk->ckid = FOURCC_RIFF;
    if (kind == MMIO_CREATELIST) chunk->ckid = FOURCC_LIST;
    std::uint8_t header[12];
    const DWORD words[3] = {chunk->ckid, chunk->cksize, chunk->fccType};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i)
            header[4 * w + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
    // All three words are encoded, but the type is written only for RIFF and LIST.
    const LONG length = kind ? 12 : 8;
    const long long at = f->position;
    if (transfer(*f, true, header, length) != length) {
        f->position = at;
        return MMIOERR_CANNOTWRITE;
    }
    // Data begins after the id and size: a RIFF header made at 0 has its data at 8, while the
    // position is at 12, past the type.
    chunk->dwDataOffset = static_cast<DWORD>(at + 8);
    chunk->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}
