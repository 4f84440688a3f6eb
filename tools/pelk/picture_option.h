// --picture PICTURE as flac takes it: [TYPE]|[MIME]|[DESCRIPTION]|[WxHxD[/C]]|FILE,
// or a bare FILE (a front cover). An empty TYPE is 3 (front cover), an empty
// MIME is found from the image, empty dimensions are read from a PNG, JPEG
// or GIF image (0 for others). MIME "-->" makes FILE a link, kept as text.
#ifndef PELK_PICTURE_OPTION_H
#define PELK_PICTURE_OPTION_H

#include <cstdint>
#include <string>

namespace pelk {

struct PictureOption {
    std::uint32_t type = 3;
    std::string mime, description;
    bool dimensions_given = false;
    std::uint32_t width = 0, height = 0, depth = 0, colours = 0;
    std::string file;
};

// Throws UsageError naming what is wrong.
PictureOption parse_picture_option(const std::string &text);

// Width, height, bits a pixel and palette colours of a PNG, JPEG or GIF
// image; false (all 0) for anything else.
bool image_dimensions(const std::string &data, std::uint32_t &width, std::uint32_t &height, std::uint32_t &depth,
                      std::uint32_t &colours);

}  // namespace pelk

#endif  // PELK_PICTURE_OPTION_H
