// The single instances of the process-wide records.
#include "common/image.h"
#include "common/run_state.h"
#include "common/settings.h"

namespace zr {

EncoderSettings settings;
RunState run;
ImageGeometry geometry;
FrameConfig frame;
McuBuffer mcu;
BlockPlan plan;

}  // namespace zr
