// Where the main window opens on small screens, on the offscreen platform
// with a screen of the size given.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/audio_player.h"
#include "config/remote_config.h"
#include "job/playback_state.h"
#include "speech/speech_engine.h"
#include "ui/main/main_window.h"

namespace vokalin {
namespace {
namespace fs = std::filesystem;

struct Placement {
    int screen_width;
    int screen_height;
    const char* scale;
    QPoint expected;
};

// Opens the window in a new application and exits with 0 if it is where expected.
[[noreturn]] void open_window_and_exit(const Placement& p) {
    const fs::path config =
        fs::temp_directory_path() / ("window-placement-" + std::to_string(getpid()) + ".json");
    std::ofstream(config) << "{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, "
                          << "\"width\": " << p.screen_width << ", \"height\": " << p.screen_height
                          << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                             "\"dpr\": 1}]}";
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str());
    qputenv("QT_SCALE_FACTOR", p.scale);
    int argc = 1;
    char name[] = "window_placement_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    fs::remove(config);
    SpeechEngine speech_engine(std::make_unique<AudioPlayer>());
    speech_engine.start();
    AudioPlayer player;
    PlaybackState playback;
    RemoteConfig remote_config;
    const std::string version = "1.0";
    MainWindow window({speech_engine, player, playback, remote_config, version, "a3c71d2e",
                       platform::portable_folders(fs::temp_directory_path())});
    const QRect area = window.screen()->availableGeometry();
    const QRect placed = window.geometry();
    std::fprintf(stderr, "placed at %d,%d in %d,%d %dx%d\n", placed.x(), placed.y(), area.x(),
                 area.y(), area.width(), area.height());
    // without the exit handlers: the window and the application are left as
    // they are, and a leak check at exit would count them
    std::_Exit(placed.topLeft() == p.expected ? 0 : 1);
}

// Each case in a process of its own: the screen and scale are fixed when
// the application starts.
class WindowPlacementTest : public ::testing::TestWithParam<Placement> {};

TEST_P(WindowPlacementTest, TheWindowOpensInsideTheScreen) {
    EXPECT_EXIT(open_window_and_exit(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPlacementTest,
                         ::testing::Values(
                             // room enough: where it always opened
                             Placement{1024, 768, "1", QPoint(50, 50)},
                             // 494 × 436 on a 520 × 440 screen: moved in just as far as needed
                             Placement{520, 440, "1", QPoint(26, 4)},
                             // larger than the screen (400 × 300 at scale 2): from its top left
                             Placement{800, 600, "2", QPoint(0, 0)},
                             // wide enough but too low: only moved up
                             Placement{1200, 600, "2", QPoint(50, 0)}));

}  // namespace
}  // namespace vokalin
