// Source profiles, the LittleCMS transform to sRGB and the check that lets
// a description that is sRGB in all but name leave the samples alone.
#include "common/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <utility>

namespace zr {

// One LittleCMS context per transform, so that its error text belongs to
// this conversion alone; the transform is freed before its context.
struct ColourHandles {
    std::string last_error;
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
    std::vector<uint16_t> grey;  // grey samples: the converted value of each

    ColourHandles() = default;
    ColourHandles(const ColourHandles&) = delete;
    ColourHandles& operator=(const ColourHandles&) = delete;
    ~ColourHandles() {
        if (transform != nullptr) cmsDeleteTransform(transform);
        if (context != nullptr) cmsDeleteContext(context);
    }
};

namespace {

extern "C" void keep_lcms_error(cmsContext context, cmsUInt32Number /*code*/, const char* text) {
    auto* handles = static_cast<ColourHandles*>(cmsGetContextUserData(context));
    if (handles != nullptr && text != nullptr) handles->last_error = text;
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

// 16-bit samples come most significant byte first, as PNG stores them.
constexpr cmsUInt32Number big_endian_16 = ENDIAN16_SH(std::endian::native == std::endian::little ? 1 : 0);

// LittleCMS's layout of colour samples (grey ones go through a table).
cmsUInt32Number rgb_format(SampleLayout layout) {
    const cmsUInt32Number bytes = layout.sixteen ? BYTES_SH(2) | big_endian_16 : BYTES_SH(1);
    return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | bytes | EXTRA_SH(layout.alpha ? 1 : 0);
}

// The sRGB transfer function as a parametric curve of type 4.
Curve srgb_curve(cmsContext context) {
    const std::array<cmsFloat64Number, 5> params{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(context, 4, params.data()));
}

Profile srgb_grey(cmsContext context) {
    const Curve curve = srgb_curve(context);
    if (!curve) return nullptr;
    return Profile(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve.get()));
}

Profile output_profile(cmsContext context, bool grey) {
    return grey ? srgb_grey(context) : Profile(cmsCreate_sRGBProfileTHR(context));
}

// The profile PNG's chunks describe: the given gamma, or the sRGB curve;
// the given chromaticities, or sRGB's.
Profile chunk_profile(cmsContext context, const ColourSource& source, bool grey) {
    const Curve curve(source.gamma > 0 ? cmsBuildGamma(context, 1 / source.gamma) : nullptr);
    const Curve fallback = source.gamma > 0 ? nullptr : srgb_curve(context);
    cmsToneCurve* used = curve ? curve.get() : fallback.get();
    if (used == nullptr) return nullptr;
    const Chromaticities c = source.chromaticities.value_or(
        Chromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    const cmsCIExyY white{c.white_x, c.white_y, 1.0};
    if (grey) return Profile(cmsCreateGrayProfileTHR(context, &white, used));
    const cmsCIExyYTRIPLE primaries{{c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
    std::array<cmsToneCurve*, 3> curves{used, used, used};
    return Profile(cmsCreateRGBProfileTHR(context, &white, &primaries, curves.data()));
}

const char* space_name(cmsColorSpaceSignature space) {
    switch (space) {
        case cmsSigGrayData: return "grey";
        case cmsSigRgbData: return "RGB";
        case cmsSigCmykData: return "CMYK";
        case cmsSigLabData: return "L*a*b*";
        default: return "another colour space";
    }
}

// Why an embedded profile cannot convert these samples; empty when it can.
std::string unusable(cmsHPROFILE profile, SampleLayout layout) {
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigOutputClass &&
        kind != cmsSigColorSpaceClass) {
        return "the profile does not describe an image's colours";
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    const cmsColorSpaceSignature wanted = layout.grey ? cmsSigGrayData : cmsSigRgbData;
    if (space == wanted) return {};
    return std::string("a profile for ") + space_name(space) + " on a " + (layout.grey ? "grey" : "colour") +
           " image";
}

// Greys, ramps of each primary and a lattice through the whole cube: a
// transform that moves none of them by more than one level is taken as
// sRGB, so that files in sRGB under another name come out unchanged.
std::vector<uint8_t> probe_pixels(bool grey) {
    std::vector<uint8_t> pixels;
    for (int v = 0; v < 256; ++v) {
        const auto level = static_cast<uint8_t>(v);
        if (grey) {
            pixels.push_back(level);
            continue;
        }
        for (int c = -1; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) pixels.push_back(c < 0 || c == k ? level : 0);
        }
    }
    if (grey) return pixels;
    constexpr int steps = 16;
    for (int r = 0; r <= steps; ++r) {
        for (int g = 0; g <= steps; ++g) {
            for (int b = 0; b <= steps; ++b) {
                for (int v : {r, g, b}) pixels.push_back(static_cast<uint8_t>(v * 255 / steps));
            }
        }
    }
    return pixels;
}

bool within_a_level(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (std::abs(int{before[i]} - int{after[i]}) > 1) return false;
    }
    return true;
}

bool moves_nothing(cmsContext context, cmsHPROFILE in, cmsHPROFILE out, cmsUInt32Number intent) {
    cmsHTRANSFORM probe = cmsCreateTransformTHR(context, in, TYPE_RGB_8, out, TYPE_RGB_8, intent, 0);
    if (probe == nullptr) return false;
    const std::vector<uint8_t> before = probe_pixels(false);
    std::vector<uint8_t> after(before.size());
    cmsDoTransform(probe, before.data(), after.data(), static_cast<cmsUInt32Number>(before.size() / 3));
    cmsDeleteTransform(probe);
    return within_a_level(before, after);
}

// Grey goes through a table of every sample value, worked out by the
// unoptimised transform: LittleCMS's own shortcut for grey curves is
// several levels off near black, and the full pipeline for each pixel
// would be slow. Empty when LittleCMS cannot make the transform.
std::vector<uint16_t> grey_table(cmsContext context, cmsHPROFILE in, cmsHPROFILE out, cmsUInt32Number intent,
                                 bool sixteen) {
    const cmsUInt32Number format = sixteen ? TYPE_GRAY_16 : TYPE_GRAY_8;
    cmsHTRANSFORM transform = cmsCreateTransformTHR(context, in, format, out, format, intent, cmsFLAGS_NOOPTIMIZE);
    if (transform == nullptr) return {};
    const std::size_t size = sixteen ? 65536 : 256;
    std::vector<uint16_t> table(size);
    if (sixteen) {
        std::vector<uint16_t> values(size);
        for (std::size_t v = 0; v < size; ++v) values[v] = static_cast<uint16_t>(v);
        cmsDoTransform(transform, values.data(), table.data(), static_cast<cmsUInt32Number>(size));
    } else {
        std::vector<uint8_t> values(size);
        std::vector<uint8_t> converted(size);
        for (std::size_t v = 0; v < size; ++v) values[v] = static_cast<uint8_t>(v);
        cmsDoTransform(transform, values.data(), converted.data(), static_cast<cmsUInt32Number>(size));
        std::copy(converted.begin(), converted.end(), table.begin());
    }
    cmsDeleteTransform(transform);
    return table;
}

std::string failure(const ColourHandles& handles, const char* fallback) {
    return handles.last_error.empty() ? fallback : handles.last_error;
}

}  // namespace

ColourTransform::ColourTransform(std::unique_ptr<ColourHandles> handles, SampleLayout layout)
    : handles_(std::move(handles)), layout_(layout) {}
ColourTransform::~ColourTransform() = default;
ColourTransform::ColourTransform(ColourTransform&&) noexcept = default;
ColourTransform& ColourTransform::operator=(ColourTransform&&) noexcept = default;

void ColourTransform::apply(uint8_t* pixels, std::size_t count) const {
    if (layout_.grey) {
        const std::vector<uint16_t>& table = handles_->grey;
        const std::size_t step = (layout_.alpha ? 2 : 1) * (layout_.sixteen ? 2 : 1);
        for (uint8_t* p = pixels; p != pixels + count * step; p += step) {
            if (layout_.sixteen) {
                const uint16_t v = table[static_cast<std::size_t>(p[0] << 8 | p[1])];
                p[0] = static_cast<uint8_t>(v >> 8);
                p[1] = static_cast<uint8_t>(v);
            } else {
                p[0] = static_cast<uint8_t>(table[p[0]]);
            }
        }
        return;
    }
    // LittleCMS reads each pixel before it writes it, so the samples can be
    // converted where they lie.
    cmsDoTransform(handles_->transform, pixels, pixels, static_cast<cmsUInt32Number>(count));
}

ColourPlan make_colour_transform(const ColourSource& source, SampleLayout layout) {
    const bool chunks = source.gamma > 0 || source.chromaticities.has_value();
    if (source.icc.empty() && (source.srgb || !chunks)) return {};

    auto handles = std::make_unique<ColourHandles>();
    handles->context = cmsCreateContext(nullptr, handles.get());
    if (handles->context == nullptr) return {std::nullopt, "no memory for colour management"};
    cmsSetLogErrorHandlerTHR(handles->context, keep_lcms_error);
    cmsContext context = handles->context;

    Profile in;
    if (!source.icc.empty()) {
        in.reset(cmsOpenProfileFromMemTHR(context, source.icc.data(),
                                          static_cast<cmsUInt32Number>(source.icc.size())));
        if (!in) return {std::nullopt, failure(*handles, "the profile cannot be read")};
        if (std::string why = unusable(in.get(), layout); !why.empty()) return {std::nullopt, why};
    } else {
        in = chunk_profile(context, source, layout.grey);
        if (!in) return {std::nullopt, failure(*handles, "the gamma and chromaticities make no profile")};
    }
    const Profile out = output_profile(context, layout.grey);
    if (!out) return {std::nullopt, failure(*handles, "no memory for colour management")};

    const cmsUInt32Number intent = cmsIsIntentSupported(in.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)
                                       ? INTENT_PERCEPTUAL
                                       : INTENT_RELATIVE_COLORIMETRIC;
    if (layout.grey) {
        const std::vector<uint16_t> table = grey_table(context, in.get(), out.get(), intent, false);
        if (table.empty()) return {std::nullopt, failure(*handles, "the profile cannot convert these samples")};
        const std::vector<uint8_t> before = probe_pixels(true);
        if (within_a_level(before, std::vector<uint8_t>(table.begin(), table.end()))) return {};
        handles->grey = layout.sixteen ? grey_table(context, in.get(), out.get(), intent, true) : table;
        if (handles->grey.empty()) return {std::nullopt, failure(*handles, "the profile cannot convert these samples")};
        return {ColourTransform(std::move(handles), layout), {}};
    }
    if (moves_nothing(context, in.get(), out.get(), intent)) return {};
    const cmsUInt32Number format = rgb_format(layout);
    handles->transform = cmsCreateTransformTHR(context, in.get(), format, out.get(), format, intent,
                                               layout.alpha ? cmsFLAGS_COPY_ALPHA : 0);
    if (handles->transform == nullptr) {
        return {std::nullopt, failure(*handles, "the profile cannot convert these samples")};
    }
    return {ColourTransform(std::move(handles), layout), {}};
}

}  // namespace zr
