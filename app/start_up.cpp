#include "app/start_up.h"

#include <QFontDatabase>
#include <QWidget>
#include <future>

#include "app/quit_signals.h"
#include "audio/bass_binding.h"
#include "config/remote_config_check.h"
#include "job/embedded_libraries.h"
#include "net/text_encoding.h"
#include "platform/deployment.h"
#include "platform/platform.h"
#include "speech/msc_binding.h"
#include "ui/main/main_window.h"
#include "ui/main/message_boxes.h"
#include "update/update_window.h"

namespace vokalin {
namespace {

std::unique_ptr<Globals> instance;

std::unique_ptr<QWidget> load_update_window(Globals& g) {
    auto window = std::make_unique<UpdateWindow>(UpdateWindowContext{
        .remote_config = g.remote_config,
        .download_addresses = g.download_addresses,
        .support_number = platform::deployment_value(platform::Deployment::SUPPORT_NUMBER),
        .download_state = g.download,
        .target = {.run_directory = platform::run_directory(),
                   .program = platform::executable_path(),
                   .process_id = platform::process_id(),
                   .public_key_hex = platform::deployment_value(platform::Deployment::UPDATE_KEY),
                   .signature_hex = g.update_signature}});
    window->on_created();
    return window;
}

}  // namespace

Globals& globals() {
    return *instance;
}

void create_globals() {
    register_embedded_libraries();
    instance = std::make_unique<Globals>();
    // remote_config and download_addresses start empty; the two players and
    // the speech engine place their libraries as they are made.
    instance->player = std::make_unique<AudioPlayer>();
    // Writing the speech library out, loading it and opening the audio device
    // go on beside the configuration check and the window's making.
    instance->speech_engine_made = std::async(std::launch::async, [] {
        auto engine = std::make_unique<SpeechEngine>();
        msc_binding();
        return engine;
    });
}

void wait_for_libraries() {
    Globals& g = globals();
    if (g.speech_engine_made.valid()) g.speech_engine = g.speech_engine_made.get();
}

std::string library_problems() {
    wait_for_libraries();
    const Globals& g = globals();
    std::string problems;
    if (!g.speech_engine->placement_error().empty()) {
        problems += g.speech_engine->placement_error() + "\n";
    }
    if (const std::string bass = bass_load_error(); !bass.empty()) problems += bass + "\n";
    return problems;
}

std::unique_ptr<QWidget> start_routine() {
    // The font list (fontconfig's files, every installed font) is read while
    // the configuration is checked, before the window needs it.
    const std::future<void> fonts_read =
        std::async(std::launch::async, [] { QFontDatabase::families(); });
    Globals& g = globals();
    g.directory.space_name = platform::deployment_value(platform::Deployment::SPACE_NAME);
    g.directory.dlmm = cloud_disk_login(g.directory.space_name, "");
    const bool newer_version = check_remote_config(
        {g.current_version, g.remote_config, g.update_signature, g.quit_requested, g.directory},
        [](const std::string& title, const std::string& text) {
            show_message(nullptr, title, text);
        });
    if (g.quit_requested == 1) return nullptr;
    end_event_loop_on_quit_signals();
    if (newer_version) return load_update_window(g);

    // Without its libraries the program can show its window but not speak:
    // say why instead of staying silent.
    if (const std::string problems = library_problems(); !problems.empty()) {
        show_message(nullptr, gbk("错误提示"),
                     gbk("语音或音频组件无法使用：") + "\n" + to_gbk(problems));
    }

    auto window = std::make_unique<MainWindow>(MainWindowContext{
        *g.speech_engine, *g.player, g.playback, g.remote_config, g.current_version, g.marquee_text,
        platform::deployment_value(platform::Deployment::APP_ID), platform::run_directory()});
    window->on_created();
    return window;
}

void exit_cleanup() {
    if (!instance) return;
    wait_for_libraries();
    Globals& g = *instance;
    g.directory.space_name.clear();
    g.directory.dlmm.clear();
    g.current_version.clear();
    g.remote_config = RemoteConfig{};
    g.update_signature.clear();
    g.directory.cookies.clear();
    g.player->destroy();
    g.player.reset();
    g.download_addresses.clear();
    g.speech_engine->destroy();  // logs out of the speech service
    g.speech_engine.reset();
    instance.reset();
}

}  // namespace vokalin
