// The speech library's engine, as a program of its own: the library starts it
// with the engine's control socket as file 3, the first voice to load, the
// folder of the reading data, and the program's signal handlers and mask reset.
//
//   msc-engine VOICE READING_FOLDER

#include <sys/prctl.h>

#include <cstdio>

#include "standins/msc/engine_server.h"

// espeak-ng 1.51 asks pcaudiolib for the default sound device whenever it
// starts, even for a caller that takes the samples itself: a PulseAudio client
// is set up, its files made in the runtime folder and the sound server called.
// This engine never plays sound, so it offers espeak-ng no device: a program
// exports the functions its libraries call, so the loader binds espeak-ng's
// call of this one here instead of in pcaudiolib, and espeak-ng runs without a
// device when it gets none.
extern "C" __attribute__((visibility("default"))) struct audio_object* create_audio_device_object(
    const char* /*device*/, const char* /*application_name*/, const char* /*description*/) {
    return nullptr;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: msc-engine VOICE READING_FOLDER (started by the speech library)\n");
        return 2;
    }
    prctl(PR_SET_NAME, "msc-engine");
    vokalin::msc_standin::serve_engine(argv[1], argv[2]);
}
