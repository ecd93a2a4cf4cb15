// PNG_PLUG.EXE: converts a PNG file to the encoder's .DJP input.
#include "common/plugin_main.h"
#include "plugin_messages.h"
#include "png/png_reader.h"

int main(int argc, char** argv) {
    const zr::PluginIdentity identity{"PNG_PLUG", zr::msg::plug_png_prefix, "PNG"};
    return zr::run_plugin(argc, argv, identity, zr::convert_png_file);
}
