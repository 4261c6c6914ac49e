// The controls of the main window, with the names, places and captions of its layout.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSlider>
#include <algorithm>

#include "job/audio_format.h"
#include "job/voice_list.h"
#include "speech/voices.h"
#include "ui/common/widgets.h"
#include "ui/main/main_window.h"
#include "ui/main/status_bar.h"
#include "ui/main/super_button.h"
#include "ui/main/text_box.h"

namespace vokalin {

namespace {

// The window's client area; the status bar sits along its bottom edge. The
// row above it, below the voice group, holds the save options.
constexpr int CLIENT_WIDTH = 494;
// The save row runs from 386 to 414; CLIENT_HEIGHT is 408 + 28 = 436 and the 20-pixel status bar
// starts at 416, so 2 pixels stay between them.
constexpr int SAVE_ROW_TOP = 386;
constexpr int SAVE_ROW_HEIGHT = 28;
constexpr int CLIENT_HEIGHT = 408 + SAVE_ROW_HEIGHT;
// The edit box ends at 310, the voice group begins at 304.
constexpr int TEXT_BOX_BOTTOM_MARGIN = 7;

}  // namespace

// Moves the window into the screen's free area so that all of it shows; one
// larger than that area shows from its top left corner.
void MainWindow::keep_on_screen() {
    const QScreen* on = screen();
    if (on == nullptr) return;
    const QRect area = on->availableGeometry();
    // Example: free area 0..1919 wide, window 494 wide at x 1800: min(1800, 1920 - 494 = 1426)
    // gives 1426, and max with 0 keeps 1426. A window wider than the area makes the min fall below
    // area.left(), so max picks the left edge.
    const int left = std::max(area.left(), std::min(x(), area.right() + 1 - width()));
    const int top = std::max(area.top(), std::min(y(), area.bottom() + 1 - height()));
    move(left, top);
}

// Creates every control at a fixed place in pixels and fixes the window size so those places hold;
// it starts at 50,50 and keep_on_screen then pulls it into the screen's free area.
void MainWindow::build_controls() {
    title_ = QString::fromUtf8("Vokalin文字转语音（基础版）");
    setWindowTitle(title_);
    setGeometry(50, 50, CLIENT_WIDTH, CLIENT_HEIGHT);
    setFixedSize(CLIENT_WIDTH, CLIENT_HEIGHT);
    keep_on_screen();

    auto label = [this](const char* name, QWidget* parent, QRect rect, const char* caption) {
        QLabel* l = make<QLabel>(name, parent);
        l->setGeometry(rect);
        l->setText(QString::fromUtf8(caption));
        return l;
    };
    // Each button plays the click through play_click when pressed, and gets its layout name and
    // caption.
    auto button = [this](const char* name, QRect rect, const char* caption) {
        auto* b = new SuperButton(QString::fromUtf8(name), QString::fromUtf8(caption), this);
        b->setGeometry(rect);
        b->set_click_sound([this] { play_click(); });
        return b;
    };

    site_label_ = label("标签5", this, {0, 0, 128, 24}, "Vokalin");

    text_box_ = make<TextBox>("编辑框1", this);
    // The box spans 24 to 310 and overlaps the voice group's top at 304 by 6 pixels; the 7-pixel
    // bottom margin set below lifts its frame to 303.
    text_box_->setGeometry(3, 24, 352, 286);
    // The voice group's title sits over the box's last pixels: the box draws its
    // frame above it.
    text_box_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { margin-bottom: %1px; }").arg(TEXT_BOX_BOTTOM_MARGIN));

    voice_group_ = make<QGroupBox>("分组框1", this);
    voice_group_->setGeometry(1, 304, 492, 80);
    voice_group_->setTitle(QString::fromUtf8("语音设置"));
    voice_group_->setStyleSheet(QStringLiteral("QGroupBox::title { left: 8px; }"));
    label("标签1", voice_group_, {8, 14, 128, 24}, "发音人列表：");
    label("标签2", voice_group_, {325, 19, 34, 16}, "语速：");
    label("标签3", voice_group_, {407, 19, 34, 16}, "语调：");
    label("标签4", voice_group_, {8, 48, 32, 16}, "音量：");
    voice_list_ = make<QComboBox>("组合框1", voice_group_);
    voice_list_->setGeometry(74, 17, 250, 20);
    voice_list_->setEditable(false);
    // The list follows VOICES in order, so an index from here or from the stored choices picks the
    // voice at that place.
    for (const Voice& voice : VOICES) {
        voice_list_->addItem(
            QString::fromUtf8(voice.caption.data(), static_cast<qsizetype>(voice.caption.size())));
    }
    voice_list_->setCurrentIndex(DEFAULT_VOICE);
    // Speed and pitch are free text; remember_choices passes them through voice_level before
    // storing them.
    speed_box_ = make<QLineEdit>("编辑框_语速", voice_group_);
    speed_box_->setGeometry(355, 16, 32, 24);
    speed_box_->setText(QString::number(DEFAULT_SPEED));
    pitch_box_ = make<QLineEdit>("编辑框_语调", voice_group_);
    pitch_box_->setGeometry(437, 16, 32, 24);
    pitch_box_->setText(QString::number(DEFAULT_PITCH));
    volume_slider_ = make<QSlider>("滑块条1", voice_group_);
    volume_slider_->setOrientation(Qt::Horizontal);
    volume_slider_->setGeometry(38, 42, 448, 26);
    // The range 1..100 is the one read_choices accepts for volume, so a restored value fits the
    // slider.
    volume_slider_->setRange(1, 100);
    volume_slider_->setValue(DEFAULT_VOLUME);
    volume_slider_->setPageStep(5);
    volume_slider_->setSingleStep(1);
    volume_slider_->setTickInterval(10);
    volume_slider_->setTickPosition(QSlider::TicksBelow);

    file_name_box_ = make<QLineEdit>("编辑框2", this);
    file_name_box_->setGeometry(418, 54, 62, 24);
    file_name_box_->setText(QString::fromUtf8("音频文件"));
    label("标签6", this, {364, 53, 56, 24}, "保存名称：");

    play_button_ = button("超级按钮1", {384, 82, 96, 40}, "播放/保存");
    pause_button_ = button("超级按钮2", {384, 142, 96, 40}, "暂停");
    stop_button_ = button("超级按钮3", {384, 202, 96, 40}, "停止");
    folder_button_ = button("超级按钮4", {384, 262, 96, 40}, "找到保存文件");

    sound_check_ = make<QCheckBox>("选择框2", this);
    sound_check_->setGeometry(376, 30, 104, 16);
    sound_check_->setText(QString::fromUtf8("使用语音提示"));
    // Voice prompts start switched on.
    sound_check_->setChecked(true);
    sound_button_ = button("超级按钮6", {392, 28, 90, 20}, "不使用语音提示");

    site_button_ = button("超级按钮5", {3, 0, 48, 24}, "官网");
    site_button_->hide();
    update_button_ = button("超级按钮7", {58, 0, 48, 24}, "更新");
    update_button_->hide();
    label("标签8", this, {120, 0, 376, 24}, "提示：");
    marquee_label_ = label("标签9", this, {156, 0, 336, 24}, "");
    marquee_label_->setText(QString(55, ' ') + "123456789");

    label("标签_保存格式", this, {8, SAVE_ROW_TOP + 3, 62, 20}, "保存格式：");
    format_list_ = make<QComboBox>("组合框_保存格式", this);
    format_list_->setGeometry(70, SAVE_ROW_TOP + 2, 110, 22);
    // Added in audio_formats() order, which format_index and remember_choices use to turn an index
    // into a format and back.
    for (const AudioFormatInfo& format : audio_formats()) {
        format_list_->addItem(QString::fromUtf8(format.label));
    }
    subtitle_check_ = make<QCheckBox>("选择框_字幕", this);
    subtitle_check_->setGeometry(196, SAVE_ROW_TOP + 4, 120, 18);
    subtitle_check_->setText(QString::fromUtf8("同时保存字幕"));
    subtitle_check_->setToolTip(QString::fromUtf8("在音频旁边保存同名的 SRT 和 LRC 字幕文件"));

    // Kept for the layout's sake; nothing uses it.
    QWidget* converter = make<QWidget>("音频转换1", this);
    converter->setGeometry(8, 262, 32, 32);
    converter->hide();

    status_bar_ = new StatusBar(this);
    status_bar_->setObjectName(QString::fromUtf8("状态条1"));
    // Along the bottom edge: 436 - 20 = 416. At the full width of 494, the bar's last part, from
    // 440, is 54 pixels wide.
    status_bar_->setGeometry(0, CLIENT_HEIGHT - 20, CLIENT_WIDTH, 20);
    status_bar_->set_part_text(2, QString::fromUtf8("版本3.00"));
}

}  // namespace vokalin
