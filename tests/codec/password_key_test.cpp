// The password key: CRC-64 of the password bytes, and how both classes keep it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "codec_test_support.h"
#include "format/password_key.h"

using namespace codec_test;

namespace {

// The buffer starts as 0x55, so a byte that the derivation leaves unwritten shows up in the
// comparison. The signed key bytes become unsigned, so 0xF0 compares as 240 and not as -16.
std::array<std::uint8_t, 8> key_of(const void *data, std::uint32_t length) {
    std::int8_t key[8];
    std::memset(key, 0x55, sizeof key);
    tta::derive_password_key(data, length, key);
    std::array<std::uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(key[i]);
    return out;
}

std::array<std::uint8_t, 8> probe_key(const std::int8_t *key) {
    std::array<std::uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(key[i]);
    return out;
}

using key_bytes = std::array<std::uint8_t, 8>;

// The check value of this CRC-64 is 0x62EC59E3F1A4F00A; the key is its
// little-endian bytes.
TEST(PasswordKey, CheckValueGivesTheKeyBytes) {
    EXPECT_EQ(key_of("123456789", 9), (key_bytes{0x0A, 0xF0, 0xA4, 0xF1, 0xE3, 0x59, 0xEC, 0x62}));
}

TEST(PasswordKey, EmptyPasswordGivesZerosAndIsNotRead) {
    // The null pointer may not be read at all; the second call shows that a valid pointer with
    // length 0 gives the same zeros.
    EXPECT_EQ(key_of(nullptr, 0), key_bytes{});
    EXPECT_EQ(key_of("ignored", 0), key_bytes{});
}

// Bytes are used as they are: no terminator, no character conversion.
TEST(PasswordKey, DependsOnTheExactBytes) {
    const char narrow[] = "secret";
    const char16_t wide[] = u"secret";
    const key_bytes a = key_of(narrow, 6);
    // Each UTF-16 unit takes two bytes, so the same six letters arrive as 12 bytes, half of them
    // zero.
    EXPECT_NE(a, key_of(wide, 12));
    EXPECT_NE(a, key_of(narrow, 7)) << "the terminator counts when it is passed";
    EXPECT_NE(a, key_of("secreT", 6));
    const std::uint8_t high[] = {0x80, 0xFF, 0x00};
    EXPECT_NE(key_of(high, 3), key_of(high, 2));
}

TEST(PasswordKey, DecoderKeepsOnlyTheLastKeyAndMarksAnyCall) {
    decoder_probe dec(nullptr);
    EXPECT_FALSE(dec.keyed());
    EXPECT_EQ(probe_key(dec.key()), key_bytes{});
    dec.set_password("first", 5);
    // The second call must start the CRC afresh: a key carried on from "first" would differ from
    // that of the digits alone.
    dec.set_password("123456789", 9);
    EXPECT_TRUE(dec.keyed());
    EXPECT_EQ(probe_key(dec.key()), key_of("123456789", 9));
    // The key bytes return to their initial zeros, so only the flag still tells an empty password
    // from none.
    dec.set_password(nullptr, 0);
    EXPECT_TRUE(dec.keyed()) << "an empty password still counts as set";
    EXPECT_EQ(probe_key(dec.key()), key_bytes{});
}

TEST(PasswordKey, EncoderKeepsOnlyTheLastKey) {
    encoder_probe enc(nullptr);
    EXPECT_EQ(probe_key(enc.key()), key_bytes{});
    enc.set_password("first", 5);
    enc.set_password("123456789", 9);
    EXPECT_EQ(probe_key(enc.key()), key_of("123456789", 9));
}

}  // namespace
