/*
 * Opens wave files for playback and writes new ones for recording through the Windows mmio
 * functions. Both openers return null on success or an error text; on failure they close the file
 * and leave *out alone, on success the open handle passes to the caller. A recording starts with
 * create_record_file, which leaves the RIFF and data chunks open for samples to be appended, and
 * ends with complete_record_file, which fills in their sizes. empty_record_file resets the sizes
 * in between.
 */
#include "hidden/services/wav_file_io.h"

#include <algorithm>
#include <cstring>

namespace mv::hidden {
namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
// A PCM format record without its extra-size field.
constexpr DWORD kShortestFormat = 16;

}  // namespace

const char* open_playback_file(const std::string& name, PlaybackFile* out) {
    std::string path = name;  // mmioOpen takes a writable name
    HMMIO file = mmioOpen(path.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!file) return "!ERROR-File open error";
    auto fail = [&](const char* error) {
        mmioClose(file, 0);
        return error;
    };
    MMCKINFO riff{};
    riff.fccType = kWave;
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        return fail("!ERROR-File Descend WAVE");
    MMCKINFO fmt{};
    fmt.ckid = kFmt;
    if (mmioDescend(file, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return fail("!ERROR-File Descend fmt");
    // Only as much of the chunk as the format record holds.
    WAVEFORMATEX format{};
    const LONG wanted = static_cast<LONG>(std::min<DWORD>(fmt.cksize, sizeof format));
    if (fmt.cksize < kShortestFormat ||
        mmioRead(file, reinterpret_cast<HPSTR>(&format), wanted) != wanted)
        return fail("!ERROR-File Read Format");
    // A chunk of 17 bytes would fill only half of cbSize, so the field is cleared unless it was
    // read whole.
    if (fmt.cksize < sizeof format) format.cbSize = 0;
    // Leaves the format chunk so that the search goes on after it; a data chunk placed before the
    // format is therefore not found.
    if (mmioAscend(file, &fmt, 0) != MMSYSERR_NOERROR) return fail("!ERROR-File Descend data");
    MMCKINFO data{};
    data.ckid = kData;
    if (mmioDescend(file, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return fail("!ERROR-File Descend data");
    // A size beyond the file's end is cut to what is there.
    const LONG end = mmioSeek(file, 0, SEEK_END);
    // With data at offset 44 and the file ending at 1044, a claimed size of 5000 is cut to 1000.
    // Data that would start at or past the end counts as 0.
    const DWORD present = end > static_cast<LONG>(data.dwDataOffset)
                              ? static_cast<DWORD>(end) - data.dwDataOffset
                              : 0;
    const DWORD size = std::min(data.cksize, present);
    // The seek to the end moved the position, so it goes back to the first sample for the reader.
    if (mmioSeek(file, static_cast<LONG>(data.dwDataOffset), SEEK_SET) < 0)
        return fail("!ERROR-File Descend data");
    if (size == 0) return fail("!ERROR-File size = 0");
    *out = {file, format, data.dwDataOffset, size};
    return nullptr;
}

const char* create_record_file(const std::string& name, const WAVEFORMATEX& format,
                               RecordFile* out) {
    std::string path = name;  // mmioOpen takes a writable name
    HMMIO file = mmioOpen(path.data(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    if (!file) return "!ERROR-File open error";
    auto fail = [&](const char* error) {
        mmioClose(file, 0);
        return error;
    };
    RecordFile f{file, {}, {}};
    f.riff.fccType = kWave;
    if (mmioCreateChunk(file, &f.riff, MMIO_CREATERIFF) != MMSYSERR_NOERROR)
        return fail("!ERROR-File Create WAVE");
    MMCKINFO fmt{kFmt, sizeof(WAVEFORMATEX), 0, 0, 0};
    if (mmioCreateChunk(file, &fmt, 0) != MMSYSERR_NOERROR) return fail("!ERROR-File Create fmt");
    WAVEFORMATEX record = format;
    // No extra format bytes are written after the record, so its count must be 0 whatever the
    // caller passed.
    record.cbSize = 0;
    if (mmioWrite(file, reinterpret_cast<const char*>(&record), sizeof record) !=
            static_cast<LONG>(sizeof record) ||
        mmioAscend(file, &fmt, 0) != MMSYSERR_NOERROR)
        return fail("!ERROR-File Write Format");
    // This chunk is not ascended here: samples go straight after its header, and its size is
    // settled in complete_record_file.
    f.data.ckid = kData;
    if (mmioCreateChunk(file, &f.data, 0) != MMSYSERR_NOERROR)
        return fail("!ERROR-File Create data");
    *out = f;
    return nullptr;
}

bool empty_record_file(RecordFile& f) {
    // The RIFF size leaves out its own 8-byte header. With the 18-byte format record the data
    // starts at 46, so an empty file has 38.
    const DWORD empty_riff = f.data.dwDataOffset - 8;
    const DWORD zero = 0;
    bool ok = mmioSeek(f.file, 4, SEEK_SET) == 4 &&
              mmioWrite(f.file, reinterpret_cast<const char*>(&empty_riff), 4) == 4 &&
              mmioSeek(f.file, static_cast<LONG>(f.data.dwDataOffset) - 4, SEEK_SET) >= 0 &&
              mmioWrite(f.file, reinterpret_cast<const char*>(&zero), 4) == 4;
    // These match the sizes just written. With MMIO_DIRTY set, mmioAscend later compares them with
    // the real length and writes the corrected size.
    f.data.cksize = 0;
    f.data.dwFlags = MMIO_DIRTY;
    f.riff.cksize = empty_riff;
    f.riff.dwFlags = MMIO_DIRTY;
    return ok;
}

bool complete_record_file(RecordFile& f) {
    // The data chunk's size is what was appended; the RIFF size reaches the
    // end of the data (and its pad byte).
    const bool ok = mmioAscend(f.file, &f.data, 0) == MMSYSERR_NOERROR &&
                    mmioAscend(f.file, &f.riff, 0) == MMSYSERR_NOERROR;
    // Closes even when an ascend failed, and its result counts because buffered bytes may be
    // written only now.
    const bool closed = mmioClose(f.file, 0) == MMSYSERR_NOERROR;
    f.file = 0;
    return ok && closed;
}

}  // namespace mv::hidden
