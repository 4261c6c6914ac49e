#include "ui/main/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "audio/audio_player.h"
#include "job/output_file_name.h"
#include "job/voice_list.h"
#include "platform/platform.h"
#include "speech/msc_binding.h"
#include "speech/speech_engine.h"
#include "text/text_encoding.h"
#include "text/text_search.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "ui/common/web_address.h"
#include "ui/main/click_sound.h"
#include "ui/main/library_readiness.h"
#include "ui/main/status_bar.h"
#include "ui/main/super_button.h"
#include "ui/main/text_checks.h"

namespace vokalin {
namespace {

// How long typing pauses before the text is copied for the background threads.
constexpr int TEXT_COPY_PAUSE_MS = 300;

}  // namespace

MainWindow::MainWindow(MainWindowContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      marquee_(marquee_text_,
               [this](const std::string& caption) {
                   // Only plain bytes cross threads; the QString is made on the GUI thread.
                   QMetaObject::invokeMethod(
                       this,
                       [this, text = caption] { marquee_label_->setText(qstring_from_text(text)); },
                       Qt::QueuedConnection);
               }),
      pipeline_(context_.speech_engine, context_.player, context_.playback, *this,
                context_.folders) {
    // Part files of a run that was killed stay hidden in the audio folder for
    // ever; those of a window still running are left alone.
    platform::remove_abandoned_files(pipeline_.audio_folder(), ".vokalin-");
    build_controls();
    restore_choices();
    track_controls();
    set_up_files_and_keys();
    connect(play_button_, &QPushButton::clicked, this, &MainWindow::play_save);
    connect(pause_button_, &QPushButton::clicked, this, &MainWindow::pause);
    connect(stop_button_, &QPushButton::clicked, this, &MainWindow::stop);
    connect(folder_button_, &QPushButton::clicked, this, &MainWindow::open_audio_folder);
    connect(site_button_, &QPushButton::clicked, this, &MainWindow::official_site);
    connect(update_button_, &QPushButton::clicked, this, &MainWindow::update_check);
    connect(sound_button_, &QPushButton::clicked, this, &MainWindow::toggle_standard_sound);
    connect(sound_check_, &QCheckBox::clicked, this, &MainWindow::apply_standard_sound);
    connect(status_bar_, &StatusBar::clicked, this, &MainWindow::status_bar_clicked);
}

MainWindow::~MainWindow() {
    // The background threads post to this window: they end before it goes.
    closing_ = true;
    pipeline_.shutdown();
    marquee_.stop();
}

void MainWindow::track_controls() {
    // The speech library is given the level that the box shows once editing ends.
    auto level = [](const QLineEdit* box) {
        return std::to_string(voice_level(text_from_qstring(box->text())));
    };
    auto update = [this, level] {
        VoiceSettings settings{voice_list_->currentIndex(), level(speed_box_), level(pitch_box_),
                               std::to_string(volume_slider_->value())};
        std::string name = text_from_qstring(file_name_box_->text());
        const std::size_t format =
            static_cast<std::size_t>(std::max(0, format_list_->currentIndex()));
        OutputChoice output;
        output.format = audio_formats()[std::min(format, audio_formats().size() - 1)].format;
        output.srt = output.lrc = subtitle_check_->isChecked();
        std::lock_guard lock(controls_mutex_);
        settings_ = std::move(settings);
        file_name_ = std::move(name);
        output_ = output;
    };
    connect(voice_list_, &QComboBox::currentIndexChanged, this, update);
    connect(speed_box_, &QLineEdit::textChanged, this, update);
    connect(pitch_box_, &QLineEdit::textChanged, this, update);
    connect(volume_slider_, &QSlider::valueChanged, this, update);
    connect(file_name_box_, &QLineEdit::textChanged, this, update);
    connect(format_list_, &QComboBox::currentIndexChanged, this, update);
    connect(subtitle_check_, &QCheckBox::toggled, this, update);
    update();
    for (QLineEdit* box : {speed_box_, pitch_box_}) {
        connect(box, &QLineEdit::editingFinished, this, [box, level] {
            const QString shown = QString::fromStdString(level(box));
            if (box->text() != shown) box->setText(shown);
        });
    }

    text_copy_timer_ = new QTimer(this);
    text_copy_timer_->setSingleShot(true);
    text_copy_timer_->setInterval(TEXT_COPY_PAUSE_MS);
    connect(text_copy_timer_, &QTimer::timeout, this, &MainWindow::copy_text);
    connect(text_box_, &QPlainTextEdit::textChanged, this, [this] {
        text_copied_ = false;
        text_copy_timer_->start();
    });
    copy_text();
}

void MainWindow::copy_text() {
    text_copy_timer_->stop();
    // The edit box of the original program separates lines with CR LF.
    QString text = text_box_->toPlainText();
    text.replace('\n', "\r\n");
    std::string converted = text_from_qstring(text);
    std::lock_guard lock(controls_mutex_);
    text_ = std::move(converted);
    text_copied_ = true;
}

std::string MainWindow::text() {
    // On the GUI thread the text is the box's own, even between keystrokes.
    if (QThread::currentThread() == thread() && !text_copied_) copy_text();
    std::lock_guard lock(controls_mutex_);
    return text_;
}

VoiceSettings MainWindow::voice_settings() {
    std::lock_guard lock(controls_mutex_);
    return settings_;
}

std::string MainWindow::file_name() {
    std::lock_guard lock(controls_mutex_);
    return file_name_;
}

OutputChoice MainWindow::output_choice() {
    std::lock_guard lock(controls_mutex_);
    return output_;
}

void MainWindow::show_status(const std::string& gbk_text) {
    QMetaObject::invokeMethod(
        this, [this, text = gbk_text] { status_bar_->set_part_text(0, qstring_from_text(text)); },
        Qt::QueuedConnection);
}

void MainWindow::tell(MessageKind kind, const std::string& text_gbk) {
    if (QThread::currentThread() == thread()) {
        // a window not shown yet (the start-up check's message) owns no box
        show_message(isVisible() ? this : nullptr, message_title(kind), text_gbk);
        return;
    }
    if (kind == MessageKind::NOTICE) {
        QMetaObject::invokeMethod(
            this, [this, kind, text = text_gbk] { show_message(this, message_title(kind), text); },
            Qt::QueuedConnection);
        return;
    }
    // The job that failed goes on once its error has been read: the status,
    // the buttons and the progress it gives back come after the box.
    std::lock_guard lock(error_box_mutex_);
    show_message_from_worker(message_title(kind), text_gbk, closing_);
}

void MainWindow::job_finished() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            folder_button_->setEnabled(true);
            // an older job that saved in the background leaves the newest one's progress
            if (progress_.done >= progress_.count) end_progress();
        },
        Qt::QueuedConnection);
}

void MainWindow::segment_synthesized(std::size_t done, std::size_t count, std::size_t audio_bytes) {
    QMetaObject::invokeMethod(
        this, [this, done, count, audio_bytes] { show_progress(done, count, audio_bytes); },
        Qt::QueuedConnection);
}

void MainWindow::show_progress(std::size_t done, std::size_t count, std::size_t audio_bytes) {
    const auto now = std::chrono::steady_clock::now();
    if (done == 0) {
        progress_ = {};
        progress_start_ = now;
    }
    progress_.done = done;
    progress_.count = count;
    progress_.audio_seconds += static_cast<double>(audio_bytes) / (2 * 16000);
    progress_.elapsed_seconds = std::chrono::duration<double>(now - progress_start_).count();
    // A short text is done before anybody could read it.
    if (count <= 1) return;
    if (!showing_progress_) {
        showing_progress_ = true;
        part_text_before_progress_ = status_bar_->part_text(1);
    }
    status_bar_->set_part_text(1, progress_text(progress_));
    setWindowTitle(title_with_progress(title_, progress_percent(progress_)));
}

void MainWindow::end_progress() {
    if (!showing_progress_) return;
    showing_progress_ = false;
    status_bar_->set_part_text(1, part_text_before_progress_);
    setWindowTitle(title_);
}

void MainWindow::player_finished() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A job started since (play/save pressed just after 停止) owns
            // the buttons; the end of the stopped job's playback is too late.
            if (pipeline_.playing()) return;
            play_button_->setEnabled(true);
            voice_group_->setEnabled(true);
            folder_button_->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void MainWindow::on_created() {
    show();
    apply_standard_sound();
    if (!context_.libraries) context_.speech_engine.login(context_.app_id);
    marquee_text_.set(context_.remote_config.status_text);
    if (!marquee_text_.empty()) marquee_.start();
    text_box_->setPlainText(qstring_from_text(context_.remote_config.announcement));
    if (!context_.remote_config.official_site.empty()) {
        site_button_->show();
        update_button_->show();
        status_bar_->set_part_text(
            1, qstring_from_text(gbk("更多发音人请点击官网下载【可以加入配音版本】")));
        site_label_->hide();
    }
}

void MainWindow::wait_for_libraries() {
    if (context_.libraries) context_.libraries->wait_until_ready();
}

void MainWindow::play_save() {
    wait_for_libraries();
    if (!pipeline_.resume()) {
        if (const std::string why = why_no_job(); !why.empty()) {
            show_information(why, true);
            return;
        }
        // A name or folder that cannot take the file is said now, not after
        // the whole text has been synthesized.
        const std::filesystem::path target =
            pipeline_.audio_folder() / platform::path_from_text(output_file_name(file_name()));
        if (const int error = check_save_path(target); error != 0) {
            show_information(gbk("无法保存音频文件：") + save_failure_reason(error) + "\r\n" +
                                 platform::text_from_path(target),
                             true);
            return;
        }
        switch (pipeline_.start_job()) {
            case SynthesisPipeline::Start::STARTED:
                break;
            case SynthesisPipeline::Start::FOLDER_IN_USE:
                show_information(
                    gbk("同一文件夹中的另一个程序正在播放或保存音频，请等它结束后再试。"), true);
                return;
            case SynthesisPipeline::Start::CLOSING:
                return;
        }
    }
    status_bar_->set_part_text(0, qstring_from_text(gbk("正在工作中请稍后......")));
    play_button_->setEnabled(false);
    voice_group_->setEnabled(false);
    // Last: the job may end while the message is up. The file is saved all
    // the same; said once, not at every text.
    if (!context_.speech_engine.sound_device_open() && !told_no_sound_device_) {
        told_no_sound_device_ = true;
        show_information(gbk("无法打开声音设备，音频仍会保存到文件。"), true);
    }
}

std::string MainWindow::why_no_job() {
    // A job without a speech library would save a file without a sound.
    if ((context_.libraries && !context_.libraries->problems().empty()) || !msc_binding()) {
        return gbk("语音或音频组件无法使用，不能播放和保存。");
    }
    if (is_blank_text(text())) return gbk("没有要朗读的文字！");
    return {};
}

void MainWindow::pause() {
    if (!pipeline_.pause()) return;
    play_button_->setEnabled(true);
    status_bar_->set_part_text(0, qstring_from_text(gbk("暂停播放状态")));
}

void MainWindow::stop() {
    pipeline_.stop();
    status_bar_->set_part_text(0, qstring_from_text(gbk("已经停止播放")));
    play_button_->setEnabled(true);
    folder_button_->setEnabled(true);
    voice_group_->setEnabled(true);
}

void MainWindow::open_audio_folder() {
    const std::filesystem::path folder = pipeline_.audio_folder();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        // Without a desktop that opens folders, the user still learns where the files are.
        if (!platform::shell_open(folder.string(), "explore")) {
            show_information(
                gbk("无法打开文件夹，音频文件保存在：") + "\r\n" + platform::text_from_path(folder),
                true);
        }
    } else {
        show_information(gbk("没有音频文件！"), true);
    }
}

void MainWindow::official_site() {
    open_web_address(context_.remote_config.official_site);
}

void MainWindow::update_check() {
    if (update_available(context_.current_version, context_.remote_config.latest_version)) {
        open_web_address(context_.remote_config.update_address);
    } else {
        show_information(gbk("当前软件已是最新版本。"), false);
    }
}

void MainWindow::toggle_standard_sound() {
    sound_check_->setChecked(!sound_check_->isChecked());
    apply_standard_sound();
}

void MainWindow::apply_standard_sound() {
    const bool on = sound_check_->isChecked();
    for (SuperButton* b :
         {play_button_, pause_button_, stop_button_, folder_button_, sound_button_}) {
        b->set_standard_sound(on);
    }
}

void MainWindow::status_bar_clicked(int x) {
    // The middle part's text invites a click to the official site.
    if (x > 160 && x < 440 && !context_.remote_config.official_site.empty()) official_site();
}

void MainWindow::show_information(const std::string& text, bool owned) {
    // the update check's answer has always come without owner
    if (owned) {
        tell(MessageKind::NOTICE, text);
    } else {
        show_message(nullptr, message_title(MessageKind::NOTICE), text);
    }
}

void MainWindow::play_click() {
    wait_for_libraries();
    if (click_wav_.empty()) click_wav_ = click_sound_wav();
    if (click_stream_ == 0) click_stream_ = context_.player.create_stream({}, click_wav_);
    context_.player.play(click_stream_, 1);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        if (pipeline_.working() &&
            !ask_question(this, gbk("提示信息"),
                          gbk("正在工作中，现在关闭将放弃还没有保存的音频。确定要关闭吗？"),
                          gbk("关闭"), gbk("继续工作"))) {
            event->ignore();
            return;
        }
        closed_ = true;
        closing_ = true;
        pipeline_.shutdown();
        marquee_.stop();
        wait_for_libraries();  // the logout follows the login
        context_.speech_engine.logout();
    }
    QWidget::closeEvent(event);
}

}  // namespace vokalin
