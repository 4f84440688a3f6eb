/*
 * Ties an audio source to the input stream it reads, which is built first and outlives it.
 */
#include "audio_input.h"

#include "audio_probe.h"
#include "input_stream.h"

namespace pelk {

AudioInput::AudioInput(const std::string &path, const InputOptions &options)
    : in_(std::make_unique<InputStream>(path)), source_(open_audio_source(*in_, path, options)) {}

// Defined here, where InputStream is complete, as deleting through unique_ptr needs.
AudioInput::~AudioInput() = default;

const os::FileStatus &AudioInput::identity() const { return in_->identity(); }

}  // namespace pelk
