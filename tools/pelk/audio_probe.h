// Which kind of audio input a file or pipe is, told by its first bytes, and
// the source (audio_source.h) that reads it.
#ifndef PELK_AUDIO_PROBE_H
#define PELK_AUDIO_PROBE_H

#include <memory>
#include <string>

#include "audio_source.h"
#include "input_options.h"

namespace pelk {

class InputStream;

// Opens the audio of in (from its start; path as given, "-" for standard
// input): raw PCM when options say so, else by what its first bytes show.
// Throws Failure with the reason.
std::unique_ptr<AudioSource> open_audio_source(InputStream &in, const std::string &path, const InputOptions &options);

}  // namespace pelk

#endif  // PELK_AUDIO_PROBE_H
