// TIF_PLUG.EXE: converts the first image of a TIFF file to the encoder's
// .DJP input.
#include "common/plugin_main.h"
#include "plugin_messages.h"
#include "tif/tiff_colour.h"

int main(int argc, char** argv) {
    const zr::PluginIdentity identity{"TIF_PLUG", zr::msg::plug_tif_prefix, "TIFF"};
    return zr::run_plugin(argc, argv, identity, zr::convert_tiff_file_to_srgb);
}
