// The speech library's engine, as a program of its own: the library starts it
// with the engine's control socket as file 3 and the first voice to load.
//
//   msc-engine VOICE

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "standins/msc/engine_server.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: msc-engine VOICE (started by the speech library)\n");
        return 2;
    }
    prctl(PR_SET_NAME, "msc-engine");
    // what the program that started it blocked or caught stays its own
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    vokalin::msc_standin::serve_engine(argv[1]);
}
