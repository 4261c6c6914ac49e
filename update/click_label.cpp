/*
 * Passes the press to QLabel first, then emits pressed only for the left button.
 */
#include "update/click_label.h"

#include <QMouseEvent>

namespace vokalin {

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit pressed();
}

}  // namespace vokalin
