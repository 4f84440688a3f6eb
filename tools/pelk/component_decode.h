// pelk decode --via-component: the decode of the PelkNative component
// (IDecoder::Decode, loaded at run time), whose WAV image is written as it is.
#ifndef PELK_COMPONENT_DECODE_H
#define PELK_COMPONENT_DECODE_H

#include <string>

#include "summary.h"

namespace pelk {

// library: path of the component, empty to load it by its versioned name
// (PELK_NATIVE_LIBRARY_NAME) from the usual places.
// Returns whether the component decoded the stream.
bool decode_via_component(const std::string &input, const std::string &target, const std::string &library, bool force,
                          Summary &summary);

}  // namespace pelk

#endif  // PELK_COMPONENT_DECODE_H
