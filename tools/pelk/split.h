// decode --split and --track: a stream's tracks by its cue sheet, each to a
// file of its own or one (or a run of them) to the output.
#ifndef PELK_SPLIT_H
#define PELK_SPLIT_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio_output.h"
#include "commands.h"
#include "cue_tracks.h"
#include "loudness.h"
#include "paths.h"
#include "summary.h"
#include "stream_reader.h"

namespace pelk {

// A cue sheet laid on a stream.
struct StreamTracks {
    CueSheet sheet;
    std::vector<TrackSpan> spans;
};

// The cue sheet of --track and --split laid on the stream: the file of
// --cue (cue-sheet text, or a FLAC file whose CUESHEET block is taken),
// else the stream's CUESHEET field. Failure naming the sheet and the line
// when it does not fit.
StreamTracks stream_tracks(const std::string &cue_file, const tta_tags *tags, const tta_stream_info &stream);

// The loudness of each of the parts (in order, touching) of the stream in
// the file input, read in one pass of a reader of its own.
std::vector<std::unique_ptr<Loudness>> measure_parts(const std::string &input, const std::string &password,
                                                     const std::vector<TrackSpan> &parts, bool pad_missing);

// The folder a split of input writes its tracks in: output_dir, else the
// input's own folder.
std::string split_folder(const std::string &input, const std::string &output_dir);

// decode --split of one stream into its tracks' files in folder; whether
// the stream was decoded whole and intact. outputs (under outputs_lock) is
// the run's record of what it wrote.
bool split_one(const std::string &input, const std::string &folder, OutputFormat format,
               const DecodeOptions &options, const std::string &password, Summary &summary, RunOutputs &outputs,
               std::mutex &outputs_lock);

}  // namespace pelk

#endif  // PELK_SPLIT_H
