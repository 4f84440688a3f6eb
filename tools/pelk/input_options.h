// How encode reads its inputs: the switches that change it.
#ifndef PELK_INPUT_OPTIONS_H
#define PELK_INPUT_OPTIONS_H

#include <cstdint>

namespace pelk {

// Raw PCM described on the command line: signed integers, interleaved.
struct RawFormat {
    unsigned channels = 0;
    unsigned bits = 0;
    std::uint32_t sample_rate = 0;
    bool big_endian = false;
};

struct InputOptions {
    // The audio runs to the end of the input, whatever the header says.
    bool ignore_length = false;
    // Headerless PCM as raw_format says.
    bool raw = false;
    RawFormat raw_format;
    // Say so when text chunks with tags are skipped because the input is
    // read as a stream (a pipe or standard input), whose tags are not read.
    bool note_unread_tags = false;
    // Keep the chunks of a WAV or AIFF input (encode, unless --no-foreign-chunks).
    bool keep_chunks = false;
    bool no_foreign_chunks = false;
};

}  // namespace pelk

#endif  // PELK_INPUT_OPTIONS_H
