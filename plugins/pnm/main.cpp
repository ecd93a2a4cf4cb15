// PNM_PLUG.EXE: converts a netpbm file (PBM, PGM, PPM or PAM) to the
// encoder's .DJP input.
#include "common/plugin_main.h"
#include "plugin_messages.h"
#include "pnm/pnm_reader.h"

int main(int argc, char** argv) {
    const zr::PluginIdentity identity{"PNM_PLUG", zr::msg::plug_pnm_prefix, "PNM"};
    return zr::run_plugin(argc, argv, identity, zr::convert_pnm_file);
}
