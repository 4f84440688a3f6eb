// Crafted streams with values at and past the limits, with the code the
// decoder documents for each; shared by the codec and pelk suites.
#ifndef PELK_HOSTILE_CRAFTED_STREAMS_H
#define PELK_HOSTILE_CRAFTED_STREAMS_H

#include <string>
#include <vector>

#include "hostile_support.h"

namespace hostile {

struct crafted_case {
    std::string name;
    bytes stream;
    int open_error;       // the documented code of init_get_info
};

inline bytes id3(std::uint8_t flags, std::uint32_t size_bytes) {
    bytes t = {'I', 'D', '3', 4, 0, flags};
    for (int i = 3; i >= 0; --i) t.push_back(static_cast<std::uint8_t>(size_bytes >> (8 * i)));
    return t;
}

inline std::vector<crafted_case> crafted_cases() {
    const bytes body(64, 0x55);
    const bytes empty_table = {0, 0, 0, 0};
    auto with_table = [&](bytes header, std::uint32_t frames) {
        return cat(cat(std::move(header), seek_table_bytes(std::vector<std::uint32_t>(frames, 40))), body);
    };
    return {
        {"nothing at all", {}, TTA_ERROR_READ},
        {"three bytes", {'T', 'T', 'A'}, TTA_ERROR_FORMAT},
        {"wrong magic", cat({'T', 'T', 'A', '2'}, bytes(40, 0)), TTA_ERROR_FORMAT},
        {"ID without 3", cat({'I', 'D', '2'}, header_bytes(1, 1, 16, 8000, 0)), TTA_ERROR_FORMAT},
        {"header CRC wrong", header_bytes(1, 2, 16, 8000, 100, false), TTA_ERROR_FILE},
        {"channels 0", cat(header_bytes(1, 0, 16, 8000, 100), empty_table), TTA_ERROR_FORMAT},
        {"channels 7", cat(header_bytes(1, 7, 16, 8000, 100), empty_table), TTA_ERROR_FORMAT},
        {"channels 65535", cat(header_bytes(1, 65535, 16, 8000, 100), empty_table), TTA_ERROR_FORMAT},
        {"8 bits", cat(header_bytes(1, 2, 8, 8000, 100), empty_table), TTA_ERROR_FORMAT},
        {"15 bits", cat(header_bytes(1, 2, 15, 8000, 100), empty_table), TTA_ERROR_FORMAT},
        {"25 bits", cat(header_bytes(1, 2, 25, 8000, 100), empty_table), TTA_ERROR_FORMAT},
        {"format 3", cat(header_bytes(3, 2, 16, 8000, 100), empty_table), TTA_ERROR_FORMAT},
        {"format 2 without password", cat(header_bytes(2, 2, 16, 8000, 100), empty_table), TTA_ERROR_PASSWORD},
        {"rate 0", cat(header_bytes(1, 2, 16, 0, 100), empty_table), TTA_ERROR_FORMAT},
        {"rate 2^24", cat(header_bytes(1, 2, 16, 1u << 24, 100), empty_table), TTA_ERROR_FORMAT},
        {"rate 2^25", cat(header_bytes(1, 2, 16, 1u << 25, 100), empty_table), TTA_ERROR_FORMAT},
        // A rate of 1 makes frames of one sample frame: ten frames here.
        {"rate 1, tiny body", with_table(header_bytes(1, 1, 16, 1, 10), 10), 0},
        {"rate 2^24 - 1, tiny body", with_table(header_bytes(1, 2, 24, (1u << 24) - 1, 1000), 1), 0},
        {"rate 0xFFFFFFFF, tiny body", with_table(header_bytes(1, 2, 16, 0xFFFFFFFFu, 1000), 1), 0},
        // Claims of billions of samples on a few bytes: the seek table runs
        // out of data long before it could be large.
        {"sample_count 0xFFFFFFFF at 8000 Hz", cat(header_bytes(1, 2, 16, 8000, 0xFFFFFFFFu), body), TTA_ERROR_READ},
        {"sample_count 0xFFFFFFFF at rate 1", cat(header_bytes(1, 6, 24, 1, 0xFFFFFFFFu), body), TTA_ERROR_READ},
        {"sample_count 0", cat(header_bytes(1, 2, 16, 8000, 0), empty_table), 0},
        {"sample_count 0, table CRC wrong", cat(header_bytes(1, 2, 16, 8000, 0), bytes{1, 0, 0, 0}), 0},
        {"seek table sizes 0", cat(cat(header_bytes(1, 1, 16, 245, 1000), seek_table_bytes({0, 0, 0, 0})), body), 0},
        {"seek table sizes 0xFFFFFFFF",
         cat(cat(header_bytes(1, 1, 16, 245, 1000), seek_table_bytes(std::vector<std::uint32_t>(4, 0xFFFFFFFFu))),
             body),
         0},
        {"ID3v2 size 2^28 - 1", cat(id3(0, 0x7F7F7F7F), header_bytes(1, 2, 16, 8000, 0)), TTA_ERROR_READ},
        {"ID3v2 size 2^28 - 1 with footer", cat(id3(0x10, 0x7F7F7F7F), body), TTA_ERROR_READ},
        {"ID3v2 size bytes with high bits", cat(cat(id3(0, 0x80808080), header_bytes(1, 1, 16, 8000, 0)), empty_table),
         0},
        {"ID3v2 tag then garbage", cat(id3(0, 0x00000004), bytes{1, 2, 3, 4, 'T', 'T', 'A', '2'}), TTA_ERROR_FORMAT},
        // The reader takes its whole buffer as delivered: the header test
        // meets the buffer's zeros.
        {"ID3v2 tag then nothing", id3(0, 0x00000010), TTA_ERROR_FORMAT},
    };
}

}  // namespace hostile

#endif  // PELK_HOSTILE_CRAFTED_STREAMS_H
