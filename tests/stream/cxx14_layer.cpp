// <tta/tta.hpp> says it needs C++14: this file is compiled as C++14 so that
// nothing later creeps in. It only has to build.
#include <tta/tta.hpp>

inline void uses_each_class() {
    tta::tag_set tags;
    tags.set("TITLE", "x");
    const tta_format format{2, 16, 44100, 0};
    (void)tta::frame_codec::bound(format, 1);
}
