#pragma once

#include <QLabel>

namespace vokalin {

// A label that reports a press of the left mouse button.
class ClickLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;

  signals:
    void pressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace vokalin
