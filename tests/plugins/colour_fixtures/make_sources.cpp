// Writes the colour fixtures' profiles and source pixels (see make_fixtures.sh):
// ICC profiles built by LittleCMS from their published primaries, white points
// and curves, and a picture of saturated hues at every brightness as binary
// netpbm, 8 and 16 bits a sample.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The parametric curve of type 4: ((v + 0.055) / 1.055) ^ 2.4 from 0.04045 up and v / 12.92 below.
// An input of 0.5 gives about 0.214. The caller owns the curve.
cmsToneCurve* srgb_curve() {
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// Takes over `profile` and closes it, so the caller must not use it afterwards. The description
// has to be written before the save. A failed save is reported and the program goes on.
void save(cmsHPROFILE profile, const char* description, const std::string& name) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    if (!cmsSaveProfileToFile(profile, name.c_str())) std::perror(name.c_str());
    cmsCloseProfile(profile);
}

void rgb_profile(const char* description, const std::string& name, cmsCIExyY white, cmsCIExyYTRIPLE primaries,
                 cmsToneCurve* curve) {
    // One curve serves all three channels. It is freed here once the profile is saved, so each
    // call needs a curve of its own.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    save(cmsCreateRGBProfile(&white, &primaries, curves), description, name);
    cmsFreeToneCurve(curve);
}

// Hue across, brightness down, saturation falling in the lower half.
void pixel(int x, int y, int width, int height, double rgb[3]) {
    // Hue runs from 0 to just under 6 and value from 1.0 down to 0.1. Saturation stays 1 to the
    // middle row and falls to 1 - 23 / 48, about 0.52, in the last of 48 rows.
    const double hue = 6.0 * x / width;
    const double value = 1.0 - static_cast<double>(y) / (height - 1) * 0.9;
    const double saturation = y < height / 2 ? 1.0 : 1.0 - (y - height / 2.0) / height;
    for (int c = 0; c < 3; ++c) {
        // Each channel is the same ramp shifted by two sixths of the circle. At x = 0, `k` is 4,
        // 2, 0 and the ramp 0, 1, 0, so the top left pixel is magenta: red and blue full, green
        // zero.
        const double k = std::fmod(hue + 4.0 - 2.0 * c + 6.0, 6.0);  // red, green, blue
        const double ramp = std::fmax(0.0, std::fmin(1.0, std::fmin(k, 4.0 - k)));
        rgb[c] = value * (1.0 - saturation * ramp);
    }
}

void picture(const std::string& name, int maxval, bool grey) {
    constexpr int width = 64;
    constexpr int height = 48;
    std::FILE* out = std::fopen(name.c_str(), "wb");
    std::fprintf(out, "%s\n%d %d\n%d\n", grey ? "P5" : "P6", width, height, maxval);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double rgb[3];
            pixel(x, y, width, height, rgb);
            const int channels = grey ? 1 : 3;
            for (int c = 0; c < channels; ++c) {
                // Grey is the mean of a left-to-right ramp and the red channel, so it stays within
                // 0 to 1.
                const double v = grey ? (static_cast<double>(x) / (width - 1) + rgb[0]) / 2 : rgb[c];
                const long level = std::lround(v * maxval);
                // Samples of two bytes go high byte first, as netpbm has them.
                if (maxval > 255) std::fputc(static_cast<int>(level >> 8), out);
                std::fputc(static_cast<int>(level & 0xff), out);
            }
        }
    }
    std::fclose(out);
}

}  // namespace

// Writes everything into the current directory under fixed names, replacing files already there.
int main() {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyY d50{0.3457, 0.3585, 1.0};
    rgb_profile("Adobe RGB (1998) primaries, gamma 563/256", "adobe_rgb.icc", d65,
                {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256));
    rgb_profile("ProPhoto RGB primaries, gamma 1.8", "prophoto.icc", d50,
                {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, cmsBuildGamma(nullptr, 1.8));
    rgb_profile("Display P3 primaries, sRGB curve", "display_p3.icc", d65,
                {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, srgb_curve());
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    save(cmsCreateGrayProfile(cmsD50_xyY(), linear), "Grey, linear", "grey_linear.icc");
    // `save` closes the profile but does not touch the curve, so it is freed here, unlike those
    // handed to rgb_profile.
    cmsFreeToneCurve(linear);
    save(cmsCreate_sRGBProfile(), "sRGB", "srgb.icc");
    picture("hues8.ppm", 255, false);
    picture("hues16.ppm", 65535, false);
    picture("grey8.pgm", 255, true);
    return 0;
}
