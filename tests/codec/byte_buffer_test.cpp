// The buffered reader and writer with their CRC-32 and byte count, and the
// constant tables.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "format/tables.h"

using namespace codec_test;

namespace {

TEST(Tables, FollowTheirRules) {
    // Entry n has its n lowest bits set, so entry 10 is 1023. Entry 32 is worth its own line,
    // since shifting a 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(tta::bit_mask_table[0], 0u);
    EXPECT_EQ(tta::bit_mask_table[10], 1023u);
    EXPECT_EQ(tta::bit_mask_table[31], 0x7FFFFFFFu);
    EXPECT_EQ(tta::bit_mask_table[32], 0xFFFFFFFFu);
    EXPECT_EQ(tta::power_table[0], 1u);
    // Entry n is 1 shifted left by n: 2 to the 14th is 16384.
    EXPECT_EQ(tta::power_table[14], 16384u);
    EXPECT_EQ(tta::power_table[30], 0x40000000u);
    EXPECT_EQ(tta::filter_shift_table[0], 9);
    EXPECT_EQ(tta::filter_shift_table[1], 10);
    EXPECT_EQ(tta::crc32_table[1], 0x77073096u);
    EXPECT_EQ(tta::crc32_table[255], 0x2D02EF8Du);
    // Entry 1 of the MSB-first table is the polynomial itself.
    EXPECT_EQ(tta::crc64_table_hi[1], 0x42F0E1EBu);
    EXPECT_EQ(tta::crc64_table_lo[1], 0xA9EA3693u);
    EXPECT_EQ(tta_binary_version(), 0);
}

TEST(ByteBuffer, CheckCrcMatchesTheStandardCheckValue) {
    // The last four bytes are the CRC 0xCBF43926 of the nine digits, stored low byte first.
    memory_io io(bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x26, 0x39, 0xF4, 0xCB});
    TTA_byte_buffer b = reader_over(io);
    tta::discard_bytes(b, 9);
    EXPECT_TRUE(tta::check_crc(b));
    // The CRC's own bytes are counted too: 9 + 4.
    EXPECT_EQ(b.byte_count, 13u);
    EXPECT_EQ(tta::crc32_of("123456789", 9), 0xCBF43926u);

    // One changed CRC byte is a mismatch, not an error.
    memory_io bad(bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x26, 0x39, 0xF4, 0xCC});
    TTA_byte_buffer c = reader_over(bad);
    tta::discard_bytes(c, 9);
    EXPECT_FALSE(tta::check_crc(c));
}

TEST(ByteBuffer, ReadsLittleEndianAndCountsEveryByte) {
    memory_io io(bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA});
    TTA_byte_buffer b = reader_over(io);
    // The bytes 34 12 give 0x1234, and the next four, 78 56 34 12, give 0x12345678.
    EXPECT_EQ(tta::get_uint16(b), 0x1234u);
    EXPECT_EQ(tta::get_uint32(b), 0x12345678u);
    EXPECT_EQ(b.byte_count, 6u);
    tta::discard_bytes(b, 0);
    EXPECT_EQ(b.byte_count, 6u);
    EXPECT_EQ(tta::get_byte(b), 0xAAu);
    // The register holds the CRC before its final inversion, so it is inverted here for comparison
    // over the 2 + 4 + 1 bytes read.
    EXPECT_EQ(b.crc_register ^ 0xFFFFFFFFu, tta::crc32_of(io.data.data(), 7));
}

// A short read still leaves the whole buffer to be consumed before the next
// request, and discard_bytes crosses refills with the same CRC as get_byte.
TEST(ByteBuffer, ShortReadConsumesTheWholeBufferBeforeAskingAgain) {
    bytes data(12000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    memory_io io(data);
    // The source hands over at most 100 bytes per request, although the buffer asks for 5120.
    io.read_chunk = 100;
    TTA_byte_buffer b = reader_over(io);
    tta::discard_bytes(b, 5120);
    EXPECT_EQ(io.read_sizes.size(), 1u);
    EXPECT_EQ(io.read_sizes[0], 5120u);
    EXPECT_EQ(io.offset, 100u);
    // The 5120 bytes are used up, so this one byte forces the second request.
    tta::get_byte(b);
    EXPECT_EQ(io.read_sizes.size(), 2u);

    memory_io whole(data);
    TTA_byte_buffer by_discard = reader_over(whole);
    // 11000 bytes cross two refills: 5120 + 5120 = 10240, which leaves both readers 760 bytes into
    // their third block.
    tta::discard_bytes(by_discard, 11000);
    memory_io again(data);
    TTA_byte_buffer by_byte = reader_over(again);
    for (int i = 0; i < 11000; ++i) tta::get_byte(by_byte);
    EXPECT_EQ(by_discard.crc_register, by_byte.crc_register);
    EXPECT_EQ(by_discard.byte_count, 11000u);
    EXPECT_EQ(by_discard.position - by_discard.bytes, by_byte.position - by_byte.bytes);
}

// 0 means nothing could be read; a negative count is no success either.
TEST(ByteBuffer, ReadFailureRaisesReadAndLeavesTheCounters) {
    for (std::int32_t answer : {0, -1, -5120}) {
        memory_io io;
        io.read_answer = answer;
        TTA_byte_buffer b = reader_over(io);
        EXPECT_EQ(error_of([&] { tta::get_byte(b); }), TTA_ERROR_READ) << answer;
        EXPECT_EQ(b.byte_count, 0u);
        EXPECT_EQ(b.crc_register, 0xFFFFFFFFu);
        // The buffer still counts as empty after the failure, so the bytes that never came cannot
        // be taken for data.
        EXPECT_EQ(b.position, b.end);
    }
    memory_io empty;
    TTA_byte_buffer b = reader_over(empty);
    EXPECT_EQ(error_of([&] { tta::discard_bytes(b, 1); }), TTA_ERROR_READ);
}

TEST(ByteBuffer, WriterHandsOverWholeBlocksAndFlushesTheRest) {
    memory_io io;
    TTA_byte_buffer b = writer_over(io);
    // With nothing buffered, neither a flush nor zero zeros may reach the sink.
    tta::flush(b);
    tta::put_zeros(b, 0);
    EXPECT_TRUE(io.write_sizes.empty());

    for (int i = 0; i < 5120; ++i) tta::put_byte(b, static_cast<std::uint8_t>(i));
    EXPECT_TRUE(io.write_sizes.empty()) << "a full buffer waits for the next byte";
    // Its first byte, EF, finds the buffer full and pushes the 5120 bytes out. That byte, BE and
    // the four of the next value are the 6 that the flush writes.
    tta::put_uint16(b, 0xBEEF);
    tta::put_uint32(b, 0x01020304);
    ASSERT_EQ(io.write_sizes, (std::vector<std::uint32_t>{5120}));
    tta::flush(b);
    EXPECT_EQ(io.write_sizes, (std::vector<std::uint32_t>{5120, 6}));
    // A flush empties the buffer, so repeating it must not write the same bytes again.
    tta::flush(b);
    EXPECT_EQ(io.write_sizes.size(), 2u);
    ASSERT_EQ(io.data.size(), 5126u);
    // 5120 is 20 * 256, so the last byte of the counting pattern is 255.
    EXPECT_EQ(io.data[5119], 0xFFu);
    EXPECT_EQ(bytes(io.data.begin() + 5120, io.data.end()), (bytes{0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(b.byte_count, 5126u);
}

TEST(ByteBuffer, PutCrcWritesTheCheckValueAndCountsIt) {
    memory_io io;
    TTA_byte_buffer b = writer_over(io);
    for (char c : std::string("123456789")) tta::put_byte(b, static_cast<std::uint8_t>(c));
    // put_crc must write the CRC of what came before it, unaffected by its own four bytes, and
    // still add them to the count.
    tta::put_crc(b);
    tta::flush(b);
    EXPECT_EQ(b.byte_count, 13u);
    EXPECT_EQ(bytes(io.data.begin() + 9, io.data.end()), (bytes{0x26, 0x39, 0xF4, 0xCB}));
}

TEST(ByteBuffer, ShortWriteRaisesWrite) {
    memory_io full;
    // One byte short of a full block already counts as failure. It shows only at the next
    // put_byte, because a full buffer is not written until then.
    full.write_answer = 5119;
    TTA_byte_buffer b = writer_over(full);
    tta::put_zeros(b, 5120);
    EXPECT_EQ(error_of([&] { tta::put_byte(b, 1); }), TTA_ERROR_WRITE);

    memory_io partial;
    // The same rule for a partly filled buffer: flush offers 3 bytes and the sink takes 2.
    partial.write_answer = 2;
    TTA_byte_buffer c = writer_over(partial);
    tta::put_zeros(c, 3);
    EXPECT_EQ(error_of([&] { tta::flush(c); }), TTA_ERROR_WRITE);
}

}  // namespace
