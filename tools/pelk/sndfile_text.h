// libsndfile's error texts ("Internal error : SF_INFO struct incomplete.")
// in words a user of pelk understands.
#ifndef PELK_SNDFILE_TEXT_H
#define PELK_SNDFILE_TEXT_H

#include <string>

namespace pelk {

std::string sndfile_text(const std::string &library_message);

}  // namespace pelk

#endif  // PELK_SNDFILE_TEXT_H
