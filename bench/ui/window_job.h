#pragma once

// The child process of the whole-job benchmarks: one job in the window, from
// the click on play/save until the saved file is there.

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench/ui/bench_support.h"
#include "bench/ui/window_rig.h"
#include "job/audio_format.h"

namespace bench {

// Speaks the first `characters` characters of fortunes-zh in a new window of
// its own folder and saves them in format; the saved file's size, or nothing
// when no file came.
inline std::optional<std::uintmax_t> window_job(std::size_t characters, vokalin::AudioFormat format,
                                                int argc, char** argv) {
    namespace fs = std::filesystem;
    const std::string text = fortunes_text(characters);
    if (text.empty()) return std::nullopt;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    WindowRig rig;
    const fs::path run_dir =
        fs::temp_directory_path() / ("vokalin-job-bench-" + std::to_string(getpid()));
    fs::create_directories(run_dir);
    std::optional<std::uintmax_t> size;
    {
        const std::unique_ptr<vokalin::MainWindow> opened = rig.open(run_dir, text);
        vokalin::MainWindow& window = *opened;
        const vokalin::AudioFormatInfo& info = vokalin::audio_format_info(format);
        auto* formats = window.findChild<QComboBox*>(QString::fromUtf8("组合框_保存格式"));
        formats->setCurrentIndex(formats->findText(info.label));
        WindowRig::play_button(window)->click();
        const fs::path output = run_dir / "音频" / (std::string("音频文件") + info.extension);
        if (wait_for([&] { return fs::exists(output); }, 3000)) size = fs::file_size(output);
        window.stop();
    }
    fs::remove_all(run_dir);
    return size;
}

}  // namespace bench
