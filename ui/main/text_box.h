#pragma once

#include <QPlainTextEdit>

namespace vokalin {

// The main edit box: a file dropped on it is handed to the window to load
// instead of its address being typed in.
class TextBox : public QPlainTextEdit {
    Q_OBJECT

  public:
    using QPlainTextEdit::QPlainTextEdit;

  signals:
    void file_dropped(const QString& path);

  protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace vokalin
