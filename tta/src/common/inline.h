// Forces the per-value steps into the frame loops.
#ifndef TTA_INLINE_H
#define TTA_INLINE_H

#if defined(__GNUC__) || defined(__clang__)
#define TTA_INLINE inline __attribute__((always_inline))
#define TTA_LIKELY(x) __builtin_expect(!!(x), 1)
#define TTA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define TTA_INLINE inline
#define TTA_LIKELY(x) (x)
#define TTA_UNLIKELY(x) (x)
#endif

#endif  // TTA_INLINE_H
