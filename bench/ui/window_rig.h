#pragma once

// What the window benchmarks' main window needs, made as the program makes it,
// with the libraries of this build. The QApplication comes first.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/audio_player.h"
#include "config/remote_config.h"
#include "job/playback_state.h"
#include "platform/library_placement.h"
#include "speech/speech_engine.h"
#include "ui/common/qt_text.h"
#include "ui/main/main_window.h"

namespace bench {

struct WindowRig {
    // device_rate: the audio device is opened at that rate before the speech
    // engine's own init finds it open; 0 leaves it to the engine.
    explicit WindowRig(int device_rate = 0) : device(player, device_rate) { speech_engine.start(); }

    // A window in run_dir, created as the program creates it, holding text.
    std::unique_ptr<vokalin::MainWindow> open(const std::filesystem::path& run_dir,
                                              const std::string& gbk_text) {
        auto window = std::make_unique<vokalin::MainWindow>(vokalin::MainWindowContext{
            speech_engine, player, playback, remote_config, current_version, "a3c71d2e",
            vokalin::platform::portable_folders(run_dir)});
        window->on_created();
        window->findChild<QPlainTextEdit*>(QString::fromUtf8("编辑框1"))
            ->setPlainText(vokalin::qstring_from_text(gbk_text));
        return window;
    }

    static QPushButton* play_button(vokalin::MainWindow& window) {
        return window.findChild<QPushButton*>(QString::fromUtf8("超级按钮1"));
    }

    struct Libraries {
        Libraries() { vokalin::platform::set_library_directory(VOKALIN_STANDIN_DIR); }
    };
    struct Device {
        Device(vokalin::AudioPlayer& player, int rate) {
            if (rate > 0) player.init(-1, rate);
        }
    };

    // in this order: the libraries' folder, the player and its device, the engine
    Libraries libraries;
    vokalin::AudioPlayer player;
    Device device;
    vokalin::SpeechEngine speech_engine{std::make_unique<vokalin::AudioPlayer>()};
    vokalin::PlaybackState playback;
    vokalin::RemoteConfig remote_config;
    const std::string current_version = "3.00";
};

}  // namespace bench
