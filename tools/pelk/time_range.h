// The part of a stream to decode, as given on the command line: --skip and
// --until take seconds (12.5), minutes and seconds (1:02.5), hours too
// (1:02:03.5) or a sample number (123456s); --until also a length after the
// start (+30). Times are turned into samples exactly, with no rounding in
// floating point: the sample at a time is the one playing at that moment.
#ifndef PELK_TIME_RANGE_H
#define PELK_TIME_RANGE_H

#include <cstdint>
#include <string>

namespace pelk {

// A place in a stream, in samples or as a time.
struct Position {
    bool given = false;
    bool in_samples = false;
    std::uint64_t samples = 0;
    std::uint64_t seconds = 0;   // whole seconds
    std::uint32_t nanos = 0;     // and the fraction, in nanoseconds
    std::string text;            // as written, for messages

    // The sample number at this place for a sample rate (saturating far
    // beyond any stream).
    std::uint64_t sample_at(std::uint32_t rate) const;
};

struct TimeRange {
    Position start;
    Position until;
    bool until_is_length = false;  // "+DURATION": counted from the start
    bool until_from_end = false;   // "-DURATION": counted back from the end
};

// Parses a position; returns "" or the reason the text is none.
std::string parse_position(const std::string &text, Position &out);
// Parses --until: a position, "+" and a length after the start, or "-"
// and a length before the end (flac's form: -30 is 30 seconds before it).
std::string parse_until(const std::string &text, TimeRange &range);

// [first, end) of sample frames in a stream of sample_count at rate. Throws
// Failure when the start is at or past the end or the end is not after the
// start; an end past the stream's end is the stream's end.
struct SampleRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};
SampleRange resolve_range(const TimeRange &range, std::uint64_t sample_count, std::uint32_t rate);

}  // namespace pelk

#endif  // PELK_TIME_RANGE_H
