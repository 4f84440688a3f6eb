// Stand-in for libebur128's state type where the target has no libebur128
// (Windows): loudness_missing.cpp names ReplayGain as not available.
#ifndef PELK_STANDIN_EBUR128_H
#define PELK_STANDIN_EBUR128_H

typedef struct pelk_ebur128_missing ebur128_state;

#endif  // PELK_STANDIN_EBUR128_H
