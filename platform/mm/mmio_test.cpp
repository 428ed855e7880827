// Multimedia file I/O on the session's drive: RIFF files made with chunks,
// read back by descending into them, and what the functions refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mm/mmsystem.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/test_root.h"

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

std::vector<std::uint8_t> host_bytes(const char* windows_path) {
    std::string host;
    EXPECT_TRUE(mv::platform::to_host_path(windows_path, &host));
    std::ifstream in(host, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_host(const char* windows_path, const std::vector<std::uint8_t>& bytes) {
    std::string host;
    ASSERT_TRUE(mv::platform::to_host_path(windows_path, &host));
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

DWORD dword_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}

char kName[] = "C:\\sound.wav";

TEST(Mmio, AFileMadeOfChunksHasTheirSizesAndReadsBack) {
    mv::testing::ScopedTestRoot root;
    HMMIO out = mmioOpen(kName, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(out, 0u);
    MMCKINFO riff{};
    riff.fccType = kWave;
    ASSERT_EQ(mmioCreateChunk(out, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.dwDataOffset, 8u);
    MMCKINFO fmt{kFmt, 18, 0, 0, 0};
    ASSERT_EQ(mmioCreateChunk(out, &fmt, 0), MMSYSERR_NOERROR);
    const char format[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, (char)0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    EXPECT_EQ(mmioWrite(out, format, 18), 18);
    ASSERT_EQ(mmioAscend(out, &fmt, 0), MMSYSERR_NOERROR);
    MMCKINFO data{kData, 0, 0, 0, 0};
    ASSERT_EQ(mmioCreateChunk(out, &data, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioWrite(out, "abcde", 5), 5);  // odd: a pad byte follows
    ASSERT_EQ(mmioAscend(out, &data, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioAscend(out, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioClose(out, 0), MMSYSERR_NOERROR);

    std::vector<std::uint8_t> file = host_bytes(kName);
    ASSERT_EQ(file.size(), 12u + 26u + 14u);
    EXPECT_EQ(dword_at(file, 4), file.size() - 8);
    EXPECT_EQ(dword_at(file, 16), 18u);
    EXPECT_EQ(dword_at(file, 42), 5u);
    EXPECT_EQ(file.back(), 0);

    HMMIO in = mmioOpen(kName, nullptr, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_NE(in, 0u);
    MMCKINFO form{};
    form.fccType = kWave;
    ASSERT_EQ(mmioDescend(in, &form, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    EXPECT_EQ(form.cksize, file.size() - 8);
    MMCKINFO found{};
    found.ckid = kData;  // passes over "fmt "
    ASSERT_EQ(mmioDescend(in, &found, &form, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(found.cksize, 5u);
    EXPECT_EQ(found.dwDataOffset, 46u);
    char got[16] = {};
    EXPECT_EQ(mmioRead(in, got, sizeof got), 6);  // to the end: the pad byte too
    EXPECT_STREQ(got, "abcde");
    EXPECT_EQ(mmioRead(in, got, sizeof got), 0);
    // Back to the form's start: the fmt chunk is found after it.
    EXPECT_EQ(mmioSeek(in, 12, SEEK_SET), 12);
    found = {};
    found.ckid = kFmt;
    ASSERT_EQ(mmioDescend(in, &found, &form, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioAscend(in, &found, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioSeek(in, 0, SEEK_CUR), 38);
    EXPECT_EQ(mmioClose(in, 0), MMSYSERR_NOERROR);
}

// A chunk that is not there, or lies past the parent's end or the file's, is
// not found, and the position stays where the search began.
TEST(Mmio, ASearchStopsAtTheParentsEndAndAtTheFilesEnd) {
    mv::testing::ScopedTestRoot root;
    // RIFF WAVE holding "fmt " (4 bytes); then "data" outside the form; then a
    // chunk header that says more than the file has.
    std::vector<std::uint8_t> f = {'R', 'I', 'F', 'F', 16,  0,    0,    0,    'W',  'A', 'V',
                                   'E', 'f', 'm', 't', ' ', 4,    0,    0,    0,    1,   2,
                                   3,   4,   'd', 'a', 't', 'a',  2,    0,    0,    0,   9,
                                   9,   'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0x7F, 1};
    write_host(kName, f);
    HMMIO in = mmioOpen(kName, nullptr, MMIO_READ);
    ASSERT_NE(in, 0u);
    MMCKINFO form{};
    form.fccType = kWave;
    ASSERT_EQ(mmioDescend(in, &form, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    MMCKINFO c{};
    c.ckid = kData;
    EXPECT_EQ(mmioDescend(in, &c, &form, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(mmioSeek(in, 0, SEEK_CUR), 12);
    // Without the parent it is found beyond the form.
    EXPECT_EQ(mmioSeek(in, 24, SEEK_SET), 24);
    EXPECT_EQ(mmioDescend(in, &c, nullptr, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(c.dwDataOffset, 32u);
    // The junk chunk says 2 GiB: it is found as it says, and a search past
    // it ends at the file's end.
    ASSERT_EQ(mmioAscend(in, &c, 0), MMSYSERR_NOERROR);
    MMCKINFO junk{};
    ASSERT_EQ(mmioDescend(in, &junk, nullptr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(junk.ckid, mmioFOURCC('J', 'U', 'N', 'K'));
    EXPECT_EQ(junk.cksize, 0x7FFFFFFFu);
    EXPECT_EQ(mmioSeek(in, 0, SEEK_END), static_cast<LONG>(f.size()));
    EXPECT_EQ(mmioAscend(in, &junk, 0), MMIOERR_CANNOTSEEK);
    EXPECT_EQ(mmioSeek(in, 34, SEEK_SET), 34);
    c = {};
    c.ckid = kFmt;
    EXPECT_EQ(mmioDescend(in, &c, nullptr, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(mmioClose(in, 0), MMSYSERR_NOERROR);
}

TEST(Mmio, RefusesWhatItCannotOpenOrDo) {
    mv::testing::ScopedTestRoot root;
    struct Case {
        const char* name;
        DWORD flags;
        UINT error;
    };
    const Case cases[] = {
        {"C:\\missing.wav", MMIO_READ, MMIOERR_FILENOTFOUND},
        {"C:\\no\\such\\folder.wav", MMIO_READ, MMIOERR_PATHNOTFOUND},
        {"D:\\other.wav", MMIO_READ, MMIOERR_PATHNOTFOUND},
        {"C:\\bad|name.wav", MMIO_CREATE, MMIOERR_PATHNOTFOUND},
        {"C:\\x.wav", MMIO_READ | 0x00000100u /* a flag not offered */, MMSYSERR_INVALFLAG},
        {"C:\\x.wav", MMIO_WRITE | MMIO_READWRITE, MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) {
        MMIOINFO info{};
        std::string name = c.name;
        EXPECT_EQ(mmioOpen(name.data(), &info, c.flags), 0u) << c.name;
        EXPECT_EQ(info.wErrorRet, c.error) << c.name;
    }
    // A file open without sharing writes refuses a second writer.
    HMMIO first = mmioOpen(kName, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_DENYWRITE);
    ASSERT_NE(first, 0u);
    MMIOINFO info{};
    EXPECT_EQ(mmioOpen(kName, &info, MMIO_WRITE), 0u);
    EXPECT_EQ(info.wErrorRet, MMIOERR_SHARINGVIOLATION);
    // Seeks before the start or past 2 GiB fail and leave the position.
    EXPECT_EQ(mmioWrite(first, "xy", 2), 2);
    EXPECT_EQ(mmioSeek(first, -3, SEEK_CUR), -1);
    EXPECT_EQ(mmioSeek(first, 0x7FFFFFFF, SEEK_CUR), -1);
    EXPECT_EQ(mmioSeek(first, 0, SEEK_CUR), 2);
    EXPECT_EQ(mmioSeek(first, 0, 7), -1);
    EXPECT_EQ(mmioWrite(first, "z", -1), -1);
    EXPECT_EQ(mmioClose(first, 0), MMSYSERR_NOERROR);
    // A closed handle names nothing.
    char byte;
    MMCKINFO chunk{};
    EXPECT_EQ(mmioClose(first, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioRead(first, &byte, 1), -1);
    EXPECT_EQ(mmioSeek(first, 0, SEEK_SET), -1);
    EXPECT_EQ(mmioDescend(first, &chunk, nullptr, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioAscend(first, &chunk, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioCreateChunk(first, &chunk, 0), MMSYSERR_INVALHANDLE);
}

}  // namespace
