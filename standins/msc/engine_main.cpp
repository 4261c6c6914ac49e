// The speech library's engine, as a program of its own: the library starts it
// with the engine's control socket as file 3, the first voice to load, and the
// program's signal handlers and mask reset.
//
//   msc-engine VOICE

#include <sys/prctl.h>

#include <cstdio>

#include "standins/msc/engine_server.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: msc-engine VOICE (started by the speech library)\n");
        return 2;
    }
    prctl(PR_SET_NAME, "msc-engine");
    vokalin::msc_standin::serve_engine(argv[1]);
}
