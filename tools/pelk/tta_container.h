// A TTA file opened through the codec library's reader: what pelk shows and
// reports about it (the library parses the tag, header and seek table).
#ifndef PELK_TTA_CONTAINER_H
#define PELK_TTA_CONTAINER_H

#include <tta/codec.h>
#include <tta/tta.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input_stream.h"

namespace pelk {

// The library's frame arithmetic of a stream, as pelk's messages use it.
struct FrameLayout {
    std::uint32_t sample_bytes = 0;       // 2 or 3 bytes per decoded sample
    std::uint32_t frame_length = 0;       // sample frames in a full frame
    std::uint32_t last_frame_length = 0;  // sample frames in the last frame
    std::uint32_t frame_count = 0;
};

struct StreamLayout {
    std::uint64_t tag_bytes = 0;  // length of a leading ID3v2 tag
    TTA_info info{};
    FrameLayout layout;
    bool table_crc_ok = false;    // false also when sizes are impossible (see table_usable)
    bool table_usable = false;    // CRC matches and every size is plausible
    bool sizes_plausible = false;
    std::uint64_t frames_start = 0;  // input position of frame 0
    std::uint64_t frames_bytes = 0;  // sum of the frame sizes (usable table)

    double seconds() const { return info.sample_rate ? double(info.sample_count) / info.sample_rate : 0.0; }
    double frame_time(std::uint32_t frame) const {
        return info.sample_rate ? double(frame) * layout.frame_length / info.sample_rate : 0.0;
    }
    // Bytes of one decoded sample frame.
    std::uint32_t sample_frame_bytes() const { return info.channels * layout.sample_bytes; }
};

// The library's reader over an InputStream standing at the file's start.
// Throws Failure naming the problem when the stream cannot be opened.
class TtaStream {
public:
    explicit TtaStream(InputStream &in);
    ~TtaStream();
    TtaStream(const TtaStream &) = delete;
    TtaStream &operator=(const TtaStream &) = delete;

    const StreamLayout &layout() const { return layout_; }
    tta_reader *reader() const { return reader_; }
    // Rethrows a failure of the input met inside the library (its message
    // names the problem), else throws Failure with the status's text.
    [[noreturn]] void fail(tta_status status) const;
    // A pipe's ID3v2 tag in front of the header, as read on the way to it
    // (a file's tags are read from the file); empty when there is none.
    const std::vector<std::uint8_t> &front_tag() const { return front_tag_; }

private:
    std::vector<std::uint8_t> front_tag_;
    struct Io {
        InputStream *in;
        std::string failure;  // what the input threw inside a callback
        std::vector<std::uint8_t> *capture = nullptr;  // a pipe: the bytes read while the header is opened
    };
    static std::int64_t read(void *user, void *buffer, std::size_t size);
    static int seek(void *user, std::uint64_t offset);
    static std::int64_t size(void *user);

    Io io_;
    tta_reader *reader_ = nullptr;
    StreamLayout layout_;
};

}  // namespace pelk

#endif  // PELK_TTA_CONTAINER_H
