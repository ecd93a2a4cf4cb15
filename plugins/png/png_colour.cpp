// libpng's colour chunk fields read into a ColourSource.
#include "png/png_colour.h"

namespace zr {

ColourSource png_colour_source(const PngFile& file) {
    png_structp png = file.png();
    png_infop info = file.info();
    ColourSource source;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // The profile bytes belong to libpng's info struct, so they are copied out. The name and
    // compression results are not used.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr) {
        source.icc.assign(profile, profile + length);
    }
    int intent = 0;
    source.srgb = png_get_sRGB(png, info, &intent) != 0;
    png_fixed_point gamma = 0;
    // gAMA comes as an integer scaled by 100000, so 45455 becomes 0.45455. A zero or negative
    // value is passed over and source.gamma keeps its default.
    if (png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0) source.gamma = gamma / 100000.0;
    Chromaticities c{};
    if (png_get_cHRM(png, info, &c.white_x, &c.white_y, &c.red_x, &c.red_y, &c.green_x, &c.green_y, &c.blue_x,
                     &c.blue_y) != 0) {
        source.chromaticities = c;
    }
    return source;
}

}  // namespace zr
