// ReplayGain: pelk gain, and the fields it and encode --replay-gain write.
#ifndef PELK_GAIN_H
#define PELK_GAIN_H

#include <tta/tta.hpp>

#include <string>
#include <vector>

#include "password.h"

namespace pelk {

struct GainOptions {
    std::vector<std::string> inputs;
    bool album_by_folder = false;  // an album per folder instead of one of all the files
    bool dry_run = false;          // show the values, write nothing
    PasswordOptions password;
};

int run_gain(const GainOptions &options);

// What one file gets: loudness in LUFS (-infinity: silent, no gain field),
// peaks as fractions of full scale; album only when album is set.
struct GainValues {
    double track_loudness = 0, track_peak = 0;
    bool album = false;
    double album_loudness = 0, album_peak = 0;
};

// Sets the REPLAYGAIN_* fields (a silent track's gain removed).
void set_replay_gain(tta::tag_set &tags, const GainValues &values);

}  // namespace pelk

#endif  // PELK_GAIN_H
