// The main window's remembered choices, text files, keys and "关于".

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSlider>

#include "platform/platform.h"
#include "text/text_encoding.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"
#include "ui/main/main_window.h"
#include "ui/main/settings_store.h"
#include "ui/main/super_button.h"
#include "ui/main/text_box.h"
#include "ui/main/text_checks.h"
#include "ui/main/text_file.h"

namespace vokalin {
namespace {

// Maps a stored format to its place in audio_formats(), the same order build_controls fills the
// format list in; a format missing from that table gives index 0, the first entry.
int format_index(AudioFormat format) {
    const auto formats = audio_formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].format == format) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace

// Puts the saved choices into the controls. read_choices has already replaced each missing or
// out-of-range value with its default, so every index and number set here lies in the ranges it
// checks. Without a settings file the controls keep what build_controls gave them.
void MainWindow::restore_choices() {
    if (context_.settings_file.empty()) return;
    const StoredChoices choices = read_choices(context_.settings_file);
    voice_list_->setCurrentIndex(choices.voice);
    speed_box_->setText(QString::number(choices.speed));
    pitch_box_->setText(QString::number(choices.pitch));
    volume_slider_->setValue(choices.volume);
    file_name_box_->setText(choices.file_name);
    format_list_->setCurrentIndex(format_index(choices.format));
    subtitle_check_->setChecked(choices.subtitles);
}

// Reads all the controls back and rewrites the whole set each time, not only the value that
// changed.
void MainWindow::remember_choices() {
    if (context_.settings_file.empty()) return;
    StoredChoices choices;
    choices.voice = voice_list_->currentIndex();
    choices.speed = voice_level(text_from_qstring(speed_box_->text()));
    choices.pitch = voice_level(text_from_qstring(pitch_box_->text()));
    choices.volume = volume_slider_->value();
    choices.file_name = file_name_box_->text();
    const int format = format_list_->currentIndex();
    // An index outside the table, such as -1 from a list with no current item, leaves the format
    // at the StoredChoices default, WAV.
    if (format >= 0 && format < static_cast<int>(audio_formats().size())) {
        choices.format = audio_formats()[static_cast<std::size_t>(format)].format;
    }
    choices.subtitles = subtitle_check_->isChecked();
    std::error_code ec;
    // The folder is made first because write_choices writes its sibling .new file there; an error
    // here shows up only as write_choices returning false.
    std::filesystem::create_directories(context_.settings_file.parent_path(), ec);
    write_choices(context_.settings_file, choices);
}

void MainWindow::set_up_files_and_keys() {
    // Written as they change: a run that ends by a signal keeps them too.
    const auto remember = [this] { remember_choices(); };
    connect(voice_list_, &QComboBox::currentIndexChanged, this, remember);
    connect(speed_box_, &QLineEdit::editingFinished, this, remember);
    connect(pitch_box_, &QLineEdit::editingFinished, this, remember);
    connect(volume_slider_, &QSlider::valueChanged, this, remember);
    connect(file_name_box_, &QLineEdit::editingFinished, this, remember);
    connect(format_list_, &QComboBox::currentIndexChanged, this, remember);
    connect(subtitle_check_, &QCheckBox::toggled, this, remember);

    if (auto* box = qobject_cast<TextBox*>(text_box_)) {
        connect(box, &TextBox::file_dropped, this, &MainWindow::load_text_file_into_box);
    }

    // Right-click on the window's free area: the same actions as the keys.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* open = new QAction(QString::fromUtf8("打开文本文件…"), this);
    // QKeySequence::Open is the platform's standard open key, the Ctrl+O named in the about text.
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &MainWindow::open_text_file);
    addAction(open);
    auto* about = new QAction(QString::fromUtf8("关于"), this);
    about->setShortcut(Qt::Key_F1);
    connect(about, &QAction::triggered, this, &MainWindow::show_about);
    addAction(about);

    // A click on the button, so that a disabled one does nothing.
    const auto press = [](SuperButton* button) {
        if (button->isEnabled() && button->isVisible()) button->click();
    };
    // Ctrl with the main Return key and Ctrl with the keypad Enter key both start play/save.
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this,
                [this, press] { press(play_button_); });
    }
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [this, press] { press(stop_button_); });
}

void MainWindow::open_text_file() {
    const QString path =
        QFileDialog::getOpenFileName(this, QString::fromUtf8("打开文本文件"), QString(),
                                     QString::fromUtf8("文本文件 (*.txt);;所有文件 (*)"));
    // An empty path means the dialog was cancelled, so nothing is loaded.
    if (!path.isEmpty()) load_text_file_into_box(path);
}

void MainWindow::load_text_file_into_box(const QString& path) {
    const LoadedText loaded = load_text_file(std::filesystem::path(path.toStdString()));
    // On failure the box keeps its text, and the error is shown with the path in a box owned by
    // the window.
    if (!loaded.ok) {
        show_information(text_from_qstring(loaded.error) + "\r\n" + text_from_qstring(path), true);
        return;
    }
    // A loaded or dropped file replaces the whole text rather than going in at the cursor.
    text_box_->setPlainText(loaded.text);
}

// Builds the about text in GBK like the other message texts, with the audio and cache folders
// taken from the pipeline and the settings file only when choices are kept.
void MainWindow::show_about() {
    std::string text = gbk("Vokalin文字转语音（基础版） 版本") + context_.current_version + "\r\n" +
                       gbk("许可证：GNU GPL 3.0 或更高版本（GPL-3.0-or-later）") + "\r\n\r\n" +
                       gbk("音频保存在：") + platform::text_from_path(pipeline_.audio_folder()) +
                       "\r\n" + gbk("缓存文件夹：") +
                       platform::text_from_path(pipeline_.cache_folder());
    if (!context_.settings_file.empty()) {
        text += "\r\n" + gbk("设置保存在：") + platform::text_from_path(context_.settings_file);
    }
    text +=
        "\r\n\r\n" + gbk("快捷键：Ctrl+Enter 播放/保存，Esc 停止，Ctrl+O 打开文本文件，F1 关于");
    show_message(this, gbk("关于"), text);
}

}  // namespace vokalin
