#pragma once
// Widgets of the dialogs carry their designer names as object names.
#include <QDialog>
#include <QPushButton>
#include <QString>

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Enter presses OK, whichever button was clicked or has the focus: a button that takes
// Enter when focused (Qt's auto-default) would turn a Cancel clicked at one showing into
// the key's meaning at the next.
inline void OkTakesEnter(QDialog& dialog, QPushButton* ok) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) button->setAutoDefault(button == ok);
  ok->setDefault(true);
}
