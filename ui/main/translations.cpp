#include "ui/main/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vokalin {

bool load_chinese_translations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    // "qtbase" holds the widgets' texts: buttons, menus, file dialogs.
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace vokalin
