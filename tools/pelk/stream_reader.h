// A TTA stream opened by the library's reader over one of pelk's inputs: the
// library parses the tag, header and seek table and tells what it found;
// pelk adds its words for what is wrong.
#ifndef PELK_STREAM_READER_H
#define PELK_STREAM_READER_H

#include <tta/tta.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "input_stream.h"

namespace pelk {

class StreamReader {
public:
    // The stream in an InputStream standing at the file's start. Throws
    // Failure naming the problem when it cannot be opened.
    explicit StreamReader(InputStream &in);
    StreamReader(const StreamReader &) = delete;
    StreamReader &operator=(const StreamReader &) = delete;

    tta::reader &reader() { return reader_; }
    const tta_stream_info &info() const { return info_; }
    // Rethrows a failure of the input met inside the library (its message
    // names the problem), else throws Failure with the status's text.
    [[noreturn]] void fail(tta_status status) const;

    // The library's figures as pelk's messages use them.
    double seconds() const;
    std::uint64_t first_sample(std::uint32_t frame) const { return reader_.frame(frame).first_sample; }
    double frame_time(std::uint32_t frame) const;
    std::uint32_t sample_frame_bytes() const { return info_.format.channels * info_.sample_bytes; }

private:
    struct Io {
        InputStream *in;
        std::string failure;  // what the input threw inside a callback
    };
    static std::int64_t read(void *user, void *buffer, std::size_t size);
    static int seek(void *user, std::uint64_t offset);
    static std::int64_t size(void *user);
    static tta::reader open(InputStream &in, Io &io);

    std::unique_ptr<Io> io_;
    tta::reader reader_;
    tta_stream_info info_;
};

}  // namespace pelk

#endif  // PELK_STREAM_READER_H
