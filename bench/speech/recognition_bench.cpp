// Speaks an English text with the "john" voice of the speech library, then
// recognizes that audio in the same run with the library's recognition
// session and with PocketSphinx's own command-line tool, and prints the
// real-time factors, their ratio and the word error rates.

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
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
// Five rounds, so each median is the third of five sorted values.
constexpr int ROUNDS = 5;

const std::string SPOKEN =
    "I would like a cup of coffee please. The weather is very nice today. We are going to the "
    "park this afternoon. My brother works at the hospital.";

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// CPU seconds of this thread (recognition runs in the thread that writes).
double thread_cpu_seconds() {
    // Only this thread's CPU time counts, so other threads of the process do not enter the library
    // figure.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of the finished child processes.
double children_cpu_seconds() {
    rusage usage{};
    // RUSAGE_CHILDREN counts only children already waited for, so the figure grows once pclose
    // reaps the shell that popen started, along with the tool that shell waited for.
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Upper middle value; with ROUNDS at 5 this is index 2, and it needs at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes a canonical 44-byte WAV header for 16-bit mono PCM at 16 kHz, then the samples; the
// lambdas emit little-endian bytes, so u32(16000) becomes 80 3E 00 00.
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
    // 36 + size is the RIFF chunk size (the header after those eight bytes plus the data); byte
    // rate 32000 is 16000 samples times 2 bytes, and block align is 2.
    out << "RIFF" << u32(36 + size) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(16000)
        << u32(32000) << u16(2) << u16(16) << "data" << u32(size);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(size));
}

// The command-line tool's text, its wall time and CPU time, model loading included.
std::string run_tool(const std::filesystem::path& wav, double& seconds, double& cpu) {
    // The path is single-quoted for the shell that popen starts, and the tool's log goes to
    // /dev/null, so the pipe carries only recognized text.
    const std::string command =
        "pocketsphinx_continuous -infile '" + wav.string() + "' -logfn /dev/null";
    const auto start = clock_type::now();
    const double cpu_before = children_cpu_seconds();
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    if (pipe) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        pclose(pipe);
    }
    seconds = seconds_since(start);
    // The CPU time is the growth of the reaped-children total across this one run.
    cpu = children_cpu_seconds() - cpu_before;
    // The tool prints one line per utterance; joining them with spaces gives one text for the word
    // error rate and the printout.
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

int main() {
    // The session calls below need a successful login; any nonzero result ends the run with status
    // 1.
    if (MSPLogin("", "", "appid=bench") != 0) return 1;
    const auto audio =
        vokalin::test::run_tts(vokalin::test::tts_params("john", "40"), SPOKEN).audio;
    // The speech is 16-bit mono at 16 kHz, so 32000 bytes are one second: 320000 bytes give 10.0
    // s.
    const double audio_s = static_cast<double>(audio.size()) / 32000;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vokalin-recognition-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    write_wav(folder / "speech.wav", audio);
    // 3200 zero bytes are 1600 samples, 0.1 s of silence, so a tool run on it is almost all
    // start-up.
    write_wav(folder / "blip.wav", std::vector<std::uint8_t>(3200, 0));

    // The first session also reads the model; later ones reuse the decoder.
    auto start = clock_type::now();
    // Timed on its own and kept out of the rounds, since this session also reads the model.
    std::string library_text = vokalin::test::run_isr(vokalin::test::isr_params(), audio).text();
    const double first_session_s = seconds_since(start);

    std::vector<double> library_s, tool_s, tool_start_s, library_cpu, tool_cpu, tool_start_cpu;
    std::string tool_text;
    // Library, tool and silent run alternate within each round, so a change of load on the machine
    // falls on all three alike.
    for (int round = 0; round < ROUNDS; ++round) {
        start = clock_type::now();
        const double cpu_before = thread_cpu_seconds();
        library_text = vokalin::test::run_isr(vokalin::test::isr_params(), audio).text();
        library_cpu.push_back(thread_cpu_seconds() - cpu_before);
        library_s.push_back(seconds_since(start));
        double t = 0;
        double cpu = 0;
        tool_text = run_tool(folder / "speech.wav", t, cpu);
        tool_s.push_back(t);
        tool_cpu.push_back(cpu);
        // The text of the silent run is ignored; t and cpu are overwritten and kept only as
        // start-up figures.
        run_tool(folder / "blip.wav", t, cpu);  // 0.1 s of audio: the tool's own start-up
        tool_start_s.push_back(t);
        tool_start_cpu.push_back(cpu);
    }
    std::filesystem::remove_all(folder);

    const double library = median(library_s);
    const double tool = median(tool_s);
    // Tool time less its start-up, held at 1 ms at least so the ratios below never divide by zero
    // or a negative: 0.80 s against a 0.85 s start-up gives 0.001 s.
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
    // Below 1 the library session is faster than the whole tool run.
    std::printf("ratio library / tool:              %.2f (whole tool run)\n", library / tool);
    std::printf("ratio library / tool decoding:     %.2f\n", library / tool_decoding);
    const double library_c = median(library_cpu);
    const double tool_c = median(tool_cpu);
    const double tool_decoding_c = std::max(tool_c - median(tool_start_cpu), 1e-3);
    std::printf(
        "CPU time: library %.3f s (real-time factor %.3f), tool %.3f s (%.3f), tool "
        "without start-up %.3f s (%.3f)\n",
        library_c, library_c / audio_s, tool_c, tool_c / audio_s, tool_decoding_c,
        tool_decoding_c / audio_s);
    std::printf("CPU ratio library / tool: %.2f (whole tool run), %.2f (tool decoding)\n",
                library_c / tool_c, library_c / tool_decoding_c);
    // Both texts are scored against the text that was spoken, not against each other.
    std::printf("word error rate: library %.3f, tool %.3f\n",
                vokalin::test::word_error_rate(SPOKEN, library_text),
                vokalin::test::word_error_rate(SPOKEN, tool_text));
    std::printf("library: %s\ntool:    %s\n", library_text.c_str(), tool_text.c_str());
    return 0;
}
