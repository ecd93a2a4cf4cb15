// Colour management of the converters: what a file says about its colours
// (an ICC profile, or PNG's sRGB, gamma and chromaticity chunks) made into a
// LittleCMS transform to sRGB, applied to the samples as rows are read, so
// that the encoder gets the colours a viewer shows. Files in sRGB, or that
// say nothing, keep their samples exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zr {

// CIE xy chromaticities of a white point and three primaries.
struct Chromaticities {
    double white_x, white_y;
    double red_x, red_y;
    double green_x, green_y;
    double blue_x, blue_y;
};

struct ColourSource {
    std::vector<uint8_t> icc;  // an embedded ICC profile; it comes before the rest
    bool srgb = false;         // declared sRGB
    double gamma = 0;          // stored = linear ^ gamma; 0 when not given
    std::optional<Chromaticities> chromaticities;
};

// The samples a transform works on, pixel after pixel: one grey or three
// colour samples, then an alpha sample when `alpha` (left as it is); 8 bits,
// or 16 bits most significant byte first.
struct SampleLayout {
    bool grey = false;
    bool alpha = false;
    bool sixteen = false;
};

struct ColourHandles;

class ColourTransform {
public:
    ColourTransform(std::unique_ptr<ColourHandles> handles, SampleLayout layout);
    ~ColourTransform();
    ColourTransform(ColourTransform&&) noexcept;
    ColourTransform& operator=(ColourTransform&&) noexcept;

    // `count` pixels at `pixels`, converted to sRGB in place.
    void apply(uint8_t* pixels, std::size_t count) const;

    SampleLayout layout() const { return layout_; }

private:
    std::unique_ptr<ColourHandles> handles_;
    SampleLayout layout_;
};

// What make_colour_transform found.
struct ColourPlan {
    std::optional<ColourTransform> transform;  // none: the samples stay as they are
    std::string warning;  // why a description was not used (empty when it was, or there was none)
};

// The transform to sRGB (sRGB grey for grey samples) of samples described
// by `source`. Perceptual rendering, or relative colorimetric for a profile
// without a perceptual table. None for an sRGB or undescribed source, or a
// description that comes to sRGB within a level of every sample; none, with
// a warning, for a profile LittleCMS cannot read or use for these samples.
ColourPlan make_colour_transform(const ColourSource& source, SampleLayout layout);

}  // namespace zr
