#pragma once

#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/remote_config.h"
#include "job/job_host.h"
#include "job/playback_state.h"
#include "job/synthesis_pipeline.h"
#include "platform/bytes.h"
#include "platform/program_folders.h"
#include "ui/main/job_progress.h"
#include "ui/main/shared_text.h"
#include "ui/main/status_marquee.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QSlider;

namespace vokalin {

class AudioPlayer;
class LibraryReadiness;
class SpeechEngine;
class StatusBar;
class SuperButton;

// The process-wide state the main window works with.
struct MainWindowContext {
    SpeechEngine& speech_engine;
    AudioPlayer& player;
    PlaybackState& playback;
    const RemoteConfig& remote_config;
    const std::string& current_version;
    std::string app_id;
    platform::ProgramFolders folders;  // where the cache and the saved audio go
    // Says when the speech and audio libraries can be used; start-up loads
    // them once the window is drawn. Not set: they were loaded before the
    // window, nothing keeps them from being used, and the window logs in with
    // app_id itself as it is shown.
    LibraryReadiness* libraries = nullptr;
    // Where the user's choices are kept between runs; empty: they are not kept.
    std::filesystem::path settings_file = {};
};

// The working window: the text, the voice settings and the play/save, pause,
// stop and audio-folder buttons.
class MainWindow : public QWidget, public JobHost {
    Q_OBJECT

  public:
    explicit MainWindow(MainWindowContext context, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The creation handler: shows the window, logs in, starts the marquee.
    void on_created();

    // Button handlers.
    void play_save();
    void pause();
    void stop();
    void open_audio_folder();
    void official_site();
    void update_check();
    void toggle_standard_sound();
    void apply_standard_sound();
    void status_bar_clicked(int x);

    SynthesisPipeline& pipeline() { return pipeline_; }
    // The status text the marquee scrolls; empty once the window has closed.
    const SharedText& marquee_text() const { return marquee_text_; }

    // JobHost: safe from any thread.
    std::string text() override;
    VoiceSettings voice_settings() override;
    std::string file_name() override;
    OutputChoice output_choice() override;
    void show_status(const std::string& gbk_text) override;
    // A box owned by the window once it is shown. From another thread a notice
    // is posted and an error is shown without owner while the caller waits
    // for its close.
    void tell(MessageKind kind, const std::string& text_gbk) override;
    void job_finished() override;
    void player_finished() override;
    void segment_synthesized(std::size_t done, std::size_t count, std::size_t audio_bytes) override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_controls();
    void keep_on_screen();
    void track_controls();
    // Copies the edit box's text for the background threads (GUI thread).
    void copy_text();
    // Why play/save starts no job now; empty when it can start one.
    std::string why_no_job();
    void play_click();
    // Returns once the libraries can be used and the service is logged in to.
    void wait_for_libraries();
    void show_information(const std::string& text, bool owned);
    void restore_choices();
    void remember_choices();
    void set_up_files_and_keys();
    void open_text_file();
    void load_text_file_into_box(const QString& path);
    void show_about();
    // The newest job's progress in the status bar and the title (GUI thread).
    void show_progress(std::size_t done, std::size_t count, std::size_t audio_bytes);
    void end_progress();

    MainWindowContext context_;

    QPlainTextEdit* text_box_ = nullptr;    // 编辑框1
    QComboBox* voice_list_ = nullptr;       // 组合框1
    QLineEdit* speed_box_ = nullptr;        // 编辑框_语速
    QLineEdit* pitch_box_ = nullptr;        // 编辑框_语调
    QSlider* volume_slider_ = nullptr;      // 滑块条1
    QGroupBox* voice_group_ = nullptr;      // 分组框1
    QLineEdit* file_name_box_ = nullptr;    // 编辑框2
    SuperButton* play_button_ = nullptr;    // 超级按钮1
    SuperButton* pause_button_ = nullptr;   // 超级按钮2
    SuperButton* stop_button_ = nullptr;    // 超级按钮3
    SuperButton* folder_button_ = nullptr;  // 超级按钮4
    SuperButton* sound_button_ = nullptr;   // 超级按钮6
    SuperButton* site_button_ = nullptr;    // 超级按钮5
    SuperButton* update_button_ = nullptr;  // 超级按钮7
    QCheckBox* sound_check_ = nullptr;      // 选择框2
    QLabel* marquee_label_ = nullptr;       // 标签9
    QLabel* site_label_ = nullptr;          // 标签5
    StatusBar* status_bar_ = nullptr;       // 状态条1
    QComboBox* format_list_ = nullptr;      // 组合框_保存格式
    QCheckBox* subtitle_check_ = nullptr;   // 选择框_字幕

    // Control values as the background threads read them.
    std::mutex controls_mutex_;
    std::string text_;
    // A long text is not copied at every keystroke: once typing pauses, or
    // when the GUI thread asks for it.
    QTimer* text_copy_timer_ = nullptr;
    bool text_copied_ = false;  // GUI thread only
    bool told_no_sound_device_ = false;
    VoiceSettings settings_;
    std::string file_name_;
    OutputChoice output_;

    Bytes click_wav_;
    StreamHandle click_stream_ = 0;

    JobProgress progress_;  // GUI thread only
    std::chrono::steady_clock::time_point progress_start_;
    bool showing_progress_ = false;
    QString part_text_before_progress_;
    QString title_;

    // Errors from threads of the job come one after another, and their
    // callers stop waiting once the window closes.
    std::mutex error_box_mutex_;
    std::atomic<bool> closing_{false};

    SharedText marquee_text_;
    StatusMarquee marquee_;
    SynthesisPipeline pipeline_;
    bool closed_ = false;
};

}  // namespace vokalin
