// The WAV files the hidden application plays and records, through mmio on
// the session's drive: opening one for playback (its format and where its
// data lies), and making one for a recording, emptying it again and
// completing it with its sizes. Each failure is told by the text of its log
// line, and leaves no file open.
#pragma once

#include <string>

#include "platform/mm/mmsystem.h"

namespace mv::hidden {

struct PlaybackFile {
    HMMIO file = 0;
    WAVEFORMATEX format{};
    DWORD data_start = 0;  // the file offset of the first data byte
    DWORD size = 0;        // the data bytes, cut to what the file holds
};

// Finds the "WAVE" form, reads its "fmt " chunk up to the format record's
// size and finds its "data". nullptr when it is open (the file positioned
// at the data), else the error line: "!ERROR-File open error", "!ERROR-File
// Descend WAVE", "!ERROR-File Descend fmt", "!ERROR-File Read Format" (a
// chunk under 16 bytes or cut short), "!ERROR-File Descend data",
// "!ERROR-File size = 0".
const char* open_playback_file(const std::string& name, PlaybackFile* out);

struct RecordFile {
    HMMIO file = 0;
    MMCKINFO riff{};
    MMCKINFO data{};
};

// Makes the file: a "WAVE" form with an 18-byte "fmt " chunk (extra size 0)
// and an empty "data" chunk, positioned for the data. nullptr, or the error
// line: "!ERROR-File open error", "!ERROR-File Create WAVE", "!ERROR-File
// Create fmt", "!ERROR-File Write Format", "!ERROR-File Create data".
const char* create_record_file(const std::string& name, const WAVEFORMATEX& format,
                               RecordFile* out);
// Back to an empty data chunk (the RIFF and data sizes of one), for a
// recording that starts again.
bool empty_record_file(RecordFile& f);
// Writes the data chunk's size (the bytes appended since the data began)
// and the RIFF size, and closes the file.
bool complete_record_file(RecordFile& f);

}  // namespace mv::hidden
