// Program entry: hands the command line to the run sequence.
#include "app/run.h"

int main(int argc, char** argv) { zr::run_program(argc, argv); }
