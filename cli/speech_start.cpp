/*
 * Starts the speech engine for the command-line commands and reports their errors. The embedded
 * libraries are registered, the engine is started without a voice player, its placement is checked
 * and it logs in; each step runs only after the one before has succeeded.
 */
#include "cli/speech_start.h"

#include <cstdio>

#include "cli/command_line.h"
#include "job/embedded_libraries.h"
#include "platform/deployment.h"
#include "speech/msc_binding.h"
#include "speech/speech_engine.h"

namespace vokalin::cli {

void report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, message.c_str());
}

std::unique_ptr<SpeechEngine> start_speech_engine(std::string& error) {
    register_embedded_libraries();
    // No voice player: the engine's own playback is not used here.
    auto engine = std::make_unique<SpeechEngine>(nullptr);
    engine->start();
    if (!engine->placement_error().empty()) {
        error = "cannot place the speech library: " + engine->placement_error();
        return nullptr;
    }
    const std::int32_t code =
        engine->login(platform::deployment_value(platform::Deployment::APP_ID));
    // A nonzero login code is described by the library's load error when there is one. Otherwise
    // the code itself is named: code 5 gives "the speech library cannot be used: its login failed
    // with code 5".
    if (code != 0) {
        const std::string why = msc_load_error();
        error = "the speech library cannot be used: " +
                (why.empty() ? "its login failed with code " + std::to_string(code) : why);
        return nullptr;
    }
    return engine;
}

}  // namespace vokalin::cli
