// BMP_PLUG.EXE: converts a BMP file to the encoder's .DJP input.
#include "bmp/bmp_reader.h"
#include "common/plugin_main.h"
#include "plugin_messages.h"

int main(int argc, char** argv) {
    const zr::PluginIdentity identity{"BMP_PLUG", zr::msg::plug_bmp_prefix, "BMP"};
    return zr::run_plugin(argc, argv, identity, zr::convert_bmp_file);
}
