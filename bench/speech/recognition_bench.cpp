// Speaks an English text with the "john" voice of the speech library, then
// recognizes that audio in the same run with the library's recognition
// session and with PocketSphinx's own command-line tool, and prints the
// real-time factors, their ratio and the word error rates.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standins/msc/msc_api.h"
#include "tests/standins/msc/isr_run.h"
#include "tests/standins/msc/tts_run.h"
#include "tests/standins/msc/word_error_rate.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int ROUNDS = 5;

const std::string SPOKEN =
    "I would like a cup of coffee please. The weather is very nice today. We are going to the "
    "park this afternoon. My brother works at the hospital.";

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void write_wav(const std::filesystem::path& path, const std::vector<std::uint8_t>& pcm) {
    auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto u16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    const auto size = static_cast<std::uint32_t>(pcm.size());
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << u32(36 + size) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(16000)
        << u32(32000) << u16(2) << u16(16) << "data" << u32(size);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(size));
}

// The command-line tool's text and its wall time, model loading included.
std::string run_tool(const std::filesystem::path& wav, double& seconds) {
    const std::string command =
        "pocketsphinx_continuous -infile '" + wav.string() + "' -logfn /dev/null";
    const auto start = clock_type::now();
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    if (pipe) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        pclose(pipe);
    }
    seconds = seconds_since(start);
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

int main() {
    if (MSPLogin("", "", "appid=bench") != 0) return 1;
    const auto audio =
        vokalin::test::run_tts(vokalin::test::tts_params("john", "40"), SPOKEN).audio;
    const double audio_s = static_cast<double>(audio.size()) / 32000;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vokalin-recognition-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    write_wav(folder / "speech.wav", audio);
    write_wav(folder / "blip.wav", std::vector<std::uint8_t>(3200, 0));

    // The first session also reads the model; later ones reuse the decoder.
    auto start = clock_type::now();
    std::string library_text = vokalin::test::run_isr(vokalin::test::isr_params(), audio).text();
    const double first_session_s = seconds_since(start);

    std::vector<double> library_s, tool_s, tool_start_s;
    std::string tool_text;
    for (int round = 0; round < ROUNDS; ++round) {
        start = clock_type::now();
        library_text = vokalin::test::run_isr(vokalin::test::isr_params(), audio).text();
        library_s.push_back(seconds_since(start));
        double t = 0;
        tool_text = run_tool(folder / "speech.wav", t);
        tool_s.push_back(t);
        run_tool(folder / "blip.wav", t);  // 0.1 s of audio: the tool's own start-up
        tool_start_s.push_back(t);
    }
    std::filesystem::remove_all(folder);

    const double library = median(library_s);
    const double tool = median(tool_s);
    const double tool_decoding = std::max(tool - median(tool_start_s), 1e-3);
    std::printf("audio: %.2f s of the john voice (16 kHz), %d rounds, medians\n", audio_s, ROUNDS);
    std::printf(
        "speech library session:      %.3f s  real-time factor %.3f"
        "  (first session, model loading included: %.3f s)\n",
        library, library / audio_s, first_session_s);
    std::printf(
        "pocketsphinx_continuous:     %.3f s  real-time factor %.3f"
        "  (start-up, measured on 0.1 s of audio: %.3f s)\n",
        tool, tool / audio_s, median(tool_start_s));
    std::printf("tool without its start-up:   %.3f s  real-time factor %.3f\n", tool_decoding,
                tool_decoding / audio_s);
    std::printf("ratio library / tool:              %.2f (whole tool run)\n", library / tool);
    std::printf("ratio library / tool decoding:     %.2f\n", library / tool_decoding);
    std::printf("word error rate: library %.3f, tool %.3f\n",
                vokalin::test::word_error_rate(SPOKEN, library_text),
                vokalin::test::word_error_rate(SPOKEN, tool_text));
    std::printf("library: %s\ntool:    %s\n", library_text.c_str(), tool_text.c_str());
    return 0;
}
