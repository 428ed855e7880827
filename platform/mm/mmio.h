// Multimedia file I/O: files on the session's drive read and written in
// RIFF chunks (WAV files), with the usual mmio functions, flags and codes.
//
// mmioOpen takes a Windows path on the simulated drive ("C:\\...", or one
// relative to the current directory) and opens it with the drive's file
// functions, as the calling process's user, with the share mode its flags
// ask for; MMIO_CREATE makes the file (empty) first. No I/O procedure is
// offered: the MMIOINFO record, when given, only receives the error of a
// refused open in wErrorRet, and must have no I/O procedure or buffer of its
// own (MMSYSERR_INVALPARAM). MMIO_ALLOCBUF is taken and changes nothing the
// caller can see: transfers go to the file as they are asked.
//
// Positions are 32-bit and not negative: a seek before the start or past
// 2 GiB fails with -1 and leaves the position alone; reads past the end
// give what is there (0 at the end). Chunk functions work at the current
// position:
//  - mmioDescend reads the 8-byte header (and the form or list type of a
//    "RIFF" or "LIST" chunk); with MMIO_FINDCHUNK, MMIO_FINDRIFF or
//    MMIO_FINDLIST it passes over other chunks until the one asked for,
//    never beyond the parent chunk's end (when a parent is given) or the
//    file's end: MMIOERR_CHUNKNOTFOUND. The chunk's dwDataOffset is where
//    its data begins (for "RIFF"/"LIST", its type); cksize is the size field
//    as the file holds it, which may say more than the file has.
//  - mmioAscend moves past the end of the chunk (and its pad byte). For a
//    chunk made by mmioCreateChunk and written to (MMIO_DIRTY), it first
//    writes the chunk's size as what was written, and the pad byte when
//    that is odd.
//  - mmioCreateChunk writes a header at the current position (with the type
//    for MMIO_CREATERIFF and MMIO_CREATELIST) and marks the chunk dirty.
// Handles are this process's; every function refuses another value with
// MMSYSERR_INVALHANDLE (or -1). Thread-safe.
#pragma once

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END: mmioSeek's origins

#include "platform/core/win_types.h"

using MMRESULT = UINT;

using FOURCC = DWORD;
using HMMIO = HANDLE;
using HPSTR = char*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
           (static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24);
}

inline constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// mmioOpen flags.
inline constexpr DWORD MMIO_READ = 0x00000000u;
inline constexpr DWORD MMIO_WRITE = 0x00000001u;
inline constexpr DWORD MMIO_READWRITE = 0x00000002u;
inline constexpr DWORD MMIO_COMPAT = 0x00000000u;
inline constexpr DWORD MMIO_EXCLUSIVE = 0x00000010u;
inline constexpr DWORD MMIO_DENYWRITE = 0x00000020u;
inline constexpr DWORD MMIO_DENYREAD = 0x00000030u;
inline constexpr DWORD MMIO_DENYNONE = 0x00000040u;
inline constexpr DWORD MMIO_CREATE = 0x00001000u;
inline constexpr DWORD MMIO_ALLOCBUF = 0x00010000u;

// Chunk flags.
inline constexpr UINT MMIO_FINDCHUNK = 0x0010u;
inline constexpr UINT MMIO_FINDRIFF = 0x0020u;
inline constexpr UINT MMIO_FINDLIST = 0x0040u;
inline constexpr UINT MMIO_CREATERIFF = 0x0020u;
inline constexpr UINT MMIO_CREATELIST = 0x0040u;
inline constexpr DWORD MMIO_DIRTY = 0x10000000u;

// Errors.
inline constexpr MMRESULT MMIOERR_BASE = 256;
inline constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
inline constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
inline constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
inline constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
inline constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
inline constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
inline constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
inline constexpr MMRESULT MMIOERR_UNBUFFERED = MMIOERR_BASE + 10;
inline constexpr MMRESULT MMIOERR_PATHNOTFOUND = MMIOERR_BASE + 11;
inline constexpr MMRESULT MMIOERR_ACCESSDENIED = MMIOERR_BASE + 12;
inline constexpr MMRESULT MMIOERR_SHARINGVIOLATION = MMIOERR_BASE + 13;
inline constexpr MMRESULT MMIOERR_INVALIDFILE = MMIOERR_BASE + 16;

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;
static_assert(sizeof(MMCKINFO) == 20);

struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    void* pIOProc;
    UINT wErrorRet;
    HANDLE htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

// The open file, or 0 with the reason in info->wErrorRet (when given):
// MMIOERR_FILENOTFOUND, MMIOERR_PATHNOTFOUND, MMIOERR_ACCESSDENIED,
// MMIOERR_SHARINGVIOLATION, MMIOERR_CANNOTOPEN, MMSYSERR_INVALFLAG for
// flags it does not offer.
HMMIO mmioOpen(LPSTR file_name, LPMMIOINFO info, DWORD flags);
MMRESULT mmioClose(HMMIO mmio, UINT flags);
// Bytes read (0 at the end) or -1.
LONG mmioRead(HMMIO mmio, HPSTR buffer, LONG count);
// Bytes written or -1.
LONG mmioWrite(HMMIO mmio, const char* buffer, LONG count);
// The new position or -1.
LONG mmioSeek(HMMIO mmio, LONG offset, int origin);
MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags);
MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT flags);
MMRESULT mmioCreateChunk(HMMIO mmio, LPMMCKINFO chunk, UINT flags);
