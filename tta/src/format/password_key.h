// The 8-byte key a password turns into: the CRC-64 of its bytes, which seeds
// the filter coefficients of every channel at every frame start.
#ifndef TTA_PASSWORD_KEY_H
#define TTA_PASSWORD_KEY_H

#include <cstdint>

namespace tta {

// key[i] is byte i (little-endian) of the complemented MSB-first CRC-64 of
// the length bytes at data, register starting at all ones. Length 0 gives 0s.
void derive_password_key(void const *data, std::uint32_t length, std::int8_t key[8]);

}  // namespace tta

#endif  // TTA_PASSWORD_KEY_H
