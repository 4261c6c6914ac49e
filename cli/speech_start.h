#pragma once

#include <memory>
#include <string>

namespace vokalin {
class SpeechEngine;
}

namespace vokalin::cli {

// Says message on standard error after the program's name.
void report(const std::string& message);

// Makes the images of the two libraries the executable carries known, places
// the speech library as the window does and logs in to it. nullptr with error
// set when it cannot be used.
std::unique_ptr<SpeechEngine> start_speech_engine(std::string& error);

}  // namespace vokalin::cli
