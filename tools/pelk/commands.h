// The subcommands. Each returns the exit status: 0 all good, 1 some file
// failed (the others are still done), 2 usage error.
#ifndef PELK_COMMANDS_H
#define PELK_COMMANDS_H

#include <string>
#include <vector>

#include "cue_tracks.h"
#include "folder_walk.h"
#include "input_options.h"
#include "password.h"
#include "tag_options.h"
#include "time_range.h"

namespace pelk {

struct EncodeOptions {
    std::vector<std::string> inputs;
    FolderWalk walk;  // -r, --follow-symlinks
    std::string output;
    std::string output_dir;
    bool force = false;
    bool verify = false;
    bool delete_input = false;  // after a verified success
    bool no_md5 = false;        // --no-md5: no AUDIO_MD5 in the tags
    bool replay_gain = false;   // --replay-gain: the track's REPLAYGAIN_* fields
    InputOptions input;
    PasswordOptions password;
    TagOptions tags;
};

struct DecodeOptions {
    std::vector<std::string> inputs;
    FolderWalk walk;  // -r, --follow-symlinks
    std::string output;
    std::string output_dir;
    bool force = false;
    TimeRange range;      // --skip and --until
    std::string format;   // --format (--raw: "raw"); empty: from the output's name
    bool via_component = false;
    bool delete_input = false;  // after a clean decode of the whole stream
    bool pad_missing = false;   // silence for frames a cut-short input lacks
    bool no_md5_check = false;  // --no-md5-check
    std::string component;  // path of libPelkNative.so; empty: the installed or built one
    TrackChoice track;          // --track N or N-M (first 0: not given)
    bool split = false;         // --split: every track to its own file
    std::string cue;            // --cue FILE for --track and --split; empty: the stream's own
    bool replay_gain = false;   // --replay-gain: the tracks' REPLAYGAIN_* fields
    PasswordOptions password;
};

struct TestOptions {
    std::vector<std::string> inputs;
    bool json = false;  // --json: one JSON document (see docs/json.md)
    bool no_md5_check = false;
    PasswordOptions password;  // to decode keyed streams and check their MD5
};

struct InfoOptions {
    std::vector<std::string> inputs;
    bool json = false;  // --json: one JSON document (see docs/json.md)
};

struct CompareOptions {
    std::string first;
    std::string second;
    bool no_md5_check = false;
};

int run_encode(const EncodeOptions &options);
int run_decode(const DecodeOptions &options);
int run_test(const TestOptions &options);
int run_info(const InfoOptions &options);
int run_compare(const CompareOptions &options);

}  // namespace pelk

#endif  // PELK_COMMANDS_H
