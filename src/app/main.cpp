// Program entry: the interrupt handlers, then the run sequence.
#include "app/run.h"
#include "host/console.h"

int main(int argc, char** argv) {
    zr::host::install_signal_handlers();
    zr::run_program(argc, argv);
}
