/*
 * Shows three framed text parts side by side and reports left clicks by their x position. The
 * parts ignore the mouse, so every press reaches the bar itself. On resize the parts get fixed
 * widths of 160 and 280 pixels, and the rest goes to the last part. Text that does not fit is
 * shrunk in half-point steps, down to 7 points.
 */
#include "ui/main/status_bar.h"

#include <QMouseEvent>

namespace vokalin {

namespace {

constexpr int INDENT = 2;
constexpr qreal SMALLEST_POINT_SIZE = 7;

// A text wider than its part is shown a little smaller rather than cut off.
void fit_text(QLabel* part, const QFont& normal) {
    const int room = part->contentsRect().width() - 2 * INDENT;
    QFont font = normal;
    // A font sized in pixels reports -1 here and is left unchanged.
    while (font.pointSizeF() > SMALLEST_POINT_SIZE &&
           QFontMetrics(font).horizontalAdvance(part->text()) > room) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    part->setFont(font);
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QFrame(parent) {
    for (auto& part : parts_) {
        part = new QLabel(this);
        part->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Text keeps clear of the frame, also in the narrow last part.
        part->setIndent(INDENT);
    }
}

void StatusBar::set_part_text(int part, const QString& text) {
    // Indexes other than 0 to 2 are ignored.
    if (part < 0 || part >= 3) return;
    parts_[part]->setText(text);
    fit_text(parts_[part], font());
}

QString StatusBar::part_text(int part) const {
    return part >= 0 && part < 3 ? parts_[part]->text() : QString();
}

void StatusBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(event->position().toPoint().x());
    QFrame::mousePressEvent(event);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int h = height();
    parts_[0]->setGeometry(0, 0, 160, h);
    parts_[1]->setGeometry(160, 0, 280, h);
    parts_[2]->setGeometry(440, 0, std::max(0, width() - 440), h);
    for (QLabel* part : parts_) fit_text(part, font());
}

}  // namespace vokalin
