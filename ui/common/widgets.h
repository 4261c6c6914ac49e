#pragma once

#include <QString>

class QWidget;

namespace vokalin {

// A control of a window's layout, named (objectName) as the layout names it.
template <typename T>
T* make(const char* utf8_name, QWidget* parent) {
    T* widget = new T(parent);
    widget->setObjectName(QString::fromUtf8(utf8_name));
    return widget;
}

}  // namespace vokalin
