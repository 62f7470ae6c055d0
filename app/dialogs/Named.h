#pragma once
// Widgets of the dialogs carry their designer names as object names.
#include <QString>

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}
