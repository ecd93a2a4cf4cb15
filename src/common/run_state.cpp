// The one instance of the exit routine's record.
#include "common/run_state.h"

namespace zr {

RunState run;

}  // namespace zr
