// Scan driver: the fixed order of the stream's segments and the MCU loop.
#include "jpeg/scan.h"

#include <cstdio>

#include "app/progress.h"
#include "common/errors.h"
#include "common/image.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "entropy/block_coder.h"
#include "entropy/huffman_codes.h"
#include "entropy/optimal_tables.h"
#include "entropy/output_buffer.h"
#include "input/band_reader.h"
#include "jpeg/app0.h"
#include "jpeg/comment.h"
#include "jpeg/markers.h"
#include "messages.h"
#include "pixel/fdct.h"
#include "pixel/mcu_builder.h"
#include "quant/frame_config.h"

namespace zr {
namespace {

// Drives an encode from the first marker to the trailer, working on the shared run, settings,
// geometry and bit writer state. The scan loop builds, transforms and codes one MCU at a time, and
// runs once, or twice when a counting pass first gathers what the optimal tables are built from.
constexpr uint16_t rst0_marker = 0xFFD0;

int16_t band_count() { return static_cast<int16_t>((geometry.height + 15) / 16); }

// Small images show a row of dots instead of the percentage scale.
void set_progress_mode() {
    // Up to 16 rows make one band. Above that the interval is a twentieth of the height, rounded
    // up: 100 rows give 119 / 20 = 5.
    run.quiet_progress = band_count() <= 1;
    if (!run.quiet_progress) run.tick_interval = static_cast<int16_t>((geometry.height + 19) / 20);
}

// The flag stays set through the whole pass. The input is rewound because the coding pass goes
// through the same image again from its first row.
void counting_pass() {
    run.counting_pass = true;
    write_huffman_tables();
    write_sos();
    std::fputs(msg::pass_1, stdout);
    progress_begin(band_count());
    encode_scan();
    std::fputs(msg::pass_2, stdout);
    build_optimal_tables();
    rewind_input();
    run.counting_pass = false;
}

}  // namespace

void encode_scan() {
    bit_writer.free_bits = 8;
    reset_entropy_state();
    const int16_t across = mcus_across();
    const int16_t rows = mcu_rows();
    const McuBuilder build = mcu_builder_for(mcu.blocks_per_mcu);
    int restarts = 0;
    for (int16_t r = 0; r < rows; ++r) {
        if (poll_escape() == escape_key) {
            std::fputs("\n", stdout);
            run.abort_code = 255;
            exit_program(1);
        }
        if (settings.restart_markers && r > 0) {
            reset_entropy_state();
            // The marker number cycles through 0 to 7: row 1 gets 0xFFD0, row 8 gets 0xFFD7 and
            // row 9 gets 0xFFD0 again.
            put_word(static_cast<uint16_t>(rst0_marker + restarts % 8));
            ++restarts;
        }
        for (int16_t c = 0; c < across; ++c) {
            build(c, r);
            fdct_mcu();
            encode_mcu();
        }
    }
    flush_bits();
    if (!run.quiet_progress) std::fputs(msg::progress_pass_end, stdout);
    std::fflush(stdout);
}

void encode_image() {
    set_progress_mode();
    configure_tables();
    write_soi();
    write_app0();
    write_comment();
    write_dqt();
    // Must come before write_huffman_tables below, which then has the optimal tables to write.
    if (settings.two_pass) counting_pass();
    write_sof0();
    write_huffman_tables();
    write_dri();
    write_sos();
    progress_begin(band_count());
    encode_scan();
    write_eoi_and_trailer();
}

}  // namespace zr
