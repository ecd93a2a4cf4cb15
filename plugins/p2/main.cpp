// P2DEC.EXE: converts a PIC2 (.P2) file to the encoder's .DJP input.
#include "common/plugin_main.h"
#include "p2/p2_reader.h"
#include "plugin_messages.h"

int main(int argc, char** argv) {
    const zr::PluginIdentity identity{"P2DEC", zr::msg::plug_p2_prefix, "PIC2"};
    return zr::run_plugin(argc, argv, identity, zr::convert_p2_file);
}
