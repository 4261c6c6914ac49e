/*
 * Runs the recognize subcommand. It reads an audio file or standard input, converts it to 16 kHz
 * PCM of at most 600 seconds, and starts the speech engine. The whole audio goes to the engine in
 * one recognition session, and the text heard is printed. The speech library's error codes become
 * messages for the user; for 21021, a missing model, the folder named by VOKALIN_MSC_MODEL_DIR is
 * examined to say what is wrong with it.
 */
#include "cli/recognize_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cli/audio_input.h"
#include "cli/speech_start.h"
#include "cli/text_input.h"
#include "speech/msc_binding.h"
#include "speech/speech_engine.h"
#include "text/text_encoding.h"

namespace vokalin::cli {
namespace {

// The most audio one recognition session takes.
constexpr std::size_t SESSION_SECONDS = 600;
// The recognizer's model listens at this rate; every file is converted to it.
constexpr int RECOGNITION_RATE = 16000;
// The upload is paced like a live recording; a file is there at once, so the
// pauses between chunks and result fetches are kept short.
constexpr std::chrono::milliseconds LONGEST_PAUSE{5};

// "zh_tw" gives 1, "en_us" 2, and any other name 0.
std::int32_t language_selector(const std::string& language) {
    if (language == "zh_tw") return 1;
    if (language == "en_us") return 2;
    return 0;
}

// The error code at the end of the engine's error text.
std::int32_t trailing_code(const std::string& text) {
    // "failed: 21009" gives 21009; text with no colon, or no number after the last one, gives 0,
    // which falls to the generic message.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return 0;
    try {
        return std::stoi(text.substr(colon + 1));
    } catch (...) {
        return 0;
    }
}

// The speech library reads its model from the folder this variable names, if any.
constexpr const char* MODEL_DIR_VARIABLE = "VOKALIN_MSC_MODEL_DIR";

std::string missing_model_text() {
    const char* dir = std::getenv(MODEL_DIR_VARIABLE);
    // An unset or empty variable means the library looks for the installed model package.
    if (dir == nullptr || *dir == '\0') {
        return "the English model is not installed: install pocketsphinx-en-us (code 21021)";
    }
    const std::string named =
        "the folder named by " + std::string(MODEL_DIR_VARIABLE) + ", '" + dir + "', ";
    std::error_code ec;
    // The error_code form never throws: a path that cannot be examined counts as not existing.
    const std::filesystem::file_status status = std::filesystem::status(dir, ec);
    if (!std::filesystem::exists(status)) return named + "does not exist (code 21021)";
    if (!std::filesystem::is_directory(status)) return named + "is not a folder (code 21021)";
    return named + "holds no complete English model (code 21021)";
}

}  // namespace

std::string recognition_error_text(std::int32_t code) {
    switch (code) {
        case MSC_LIBRARY_UNAVAILABLE:
            return "the speech library cannot be loaded";
        case 21002:
            return "the speech library refused the recognition parameters (code 21002)";
        case 21008:
            return "too many recognition sessions are open (code 21008)";
        case 21009:
            return "the recognizer failed (code 21009)";
        case 21020:
            return "no recognizer for this language: only en_us can be recognized (code 21020)";
        case 21021:
            return missing_model_text();
        case 21023:
            return "more than 600 seconds of audio (code 21023)";
        default:
            return "recognition failed with code " + std::to_string(code);
    }
}

int run_recognize(const RecognizeOptions& options) {
    std::string bytes;
    std::string error;
    if (!read_input(options.file, bytes, error)) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }
    // "-" means standard input; this name prefixes any error in the audio.
    const std::string name = options.file == "-" ? "standard input" : options.file;
    Bytes pcm;
    if (!read_audio(bytes, RECOGNITION_RATE, SESSION_SECONDS, pcm, error)) {
        report(name + ": " + error);
        return EXIT_FAILURE_RUNTIME;
    }
    // Only the converted PCM is needed from here on, so the raw file's memory is released before
    // the engine starts.
    bytes = {};

    const std::unique_ptr<SpeechEngine> engine_owner = start_speech_engine(error);
    if (!engine_owner) {
        report(error);
        return EXIT_FAILURE_RUNTIME;
    }
    SpeechEngine& engine = *engine_owner;
    engine.set_wait_function([](std::chrono::milliseconds pause) {
        // Each pause the engine asks for is cut to at most 5 ms, since the whole file is already
        // in memory.
        std::this_thread::sleep_for(std::min(pause, LONGEST_PAUSE));
    });

    RecognitionOptions recognition;
    recognition.language = language_selector(options.language);
    // The whole file is heard: no end-point after silence.
    recognition.vad_bos = "0";
    recognition.vad_eos = "0";
    std::int32_t code = 0;
    const std::string session = engine.begin_recognition(recognition, code);
    if (session.empty()) {
        report(recognition_error_text(code));
        // The engine is destroyed on this path too, not only after a session.
        engine.destroy();
        return EXIT_FAILURE_RUNTIME;
    }
    std::string result;
    // On success the returned answer equals the text written to result; anything else is error
    // text ending in a code.
    const std::string answer = engine.recognize(session, pcm, 0, result);
    engine.end_recognition(session);
    engine.destroy();
    if (answer != result) {
        report(recognition_error_text(trailing_code(answer)));
        return EXIT_FAILURE_RUNTIME;
    }
    std::printf("%s\n", result.c_str());
    // A failed flush of the printed text is also a runtime failure.
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILURE_RUNTIME;
}

}  // namespace vokalin::cli
