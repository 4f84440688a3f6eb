// Cue sheets where the target has no libcue (Windows): a CUESHEET field is
// kept and written back as text, but not read into tracks (--track and
// --split say why).
#include "cue_sheet.h"

namespace pelk {

bool parse_cue_sheet(const std::string &, CueSheet &, std::string &why) {
    why = "cue sheets are not read in this build";
    return false;
}

}  // namespace pelk
