// The encoding driver: the stream's segments in their fixed order, the
// optional counting pass and the coding pass.
#pragma once

#include "common/image.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"

namespace zr {

// Writes the whole JPEG stream of the open input into out.
void encode_image(const EncoderSettings& settings, const ImageGeometry& geometry, OutputBuffer& out);

}  // namespace zr
