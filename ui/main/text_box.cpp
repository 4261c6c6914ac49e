/*
 * Turns a drop of exactly one local file into a load request instead of pasted text. dropped_file
 * picks out that path. canInsertFromMimeData accepts it alongside whatever the base class accepts.
 * insertFromMimeData emits file_dropped in place of inserting.
 */
#include "ui/main/text_box.h"

#include <QMimeData>
#include <QUrl>

namespace vokalin {
namespace {

QString dropped_file(const QMimeData* source) {
    if (!source->hasUrls()) return {};
    const QList<QUrl> urls = source->urls();
    return urls.size() == 1 && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
}

}  // namespace

bool TextBox::canInsertFromMimeData(const QMimeData* source) const {
    return !dropped_file(source).isEmpty() || QPlainTextEdit::canInsertFromMimeData(source);
}

void TextBox::insertFromMimeData(const QMimeData* source) {
    const QString file = dropped_file(source);
    if (file.isEmpty()) {
        QPlainTextEdit::insertFromMimeData(source);
    } else {
        emit file_dropped(file);
    }
}

}  // namespace vokalin
