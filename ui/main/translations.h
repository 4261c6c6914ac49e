#pragma once

class QCoreApplication;

namespace vokalin {

// Loads Qt's own Chinese translations (Debian's qt6-translations-l10n), so that
// standard buttons, dialogs and context menus speak Chinese. False when they
// are not installed; the texts then stay English.
bool load_chinese_translations(QCoreApplication& app);

}  // namespace vokalin
