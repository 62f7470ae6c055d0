#pragma once
// A message dialog with a "Don't show this message again." box whose choice and answer
// are kept in the settings file (TMessageDlgStore).
#include <QDialog>
#include <QString>
#include <functional>

#include "store/Setting.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgButton : unsigned {
  mbYes = 1 << 0, mbNo = 1 << 1, mbOK = 1 << 2, mbCancel = 1 << 3, mbAbort = 1 << 4, mbRetry = 1 << 5,
  mbIgnore = 1 << 6, mbAll = 1 << 7, mbNoToAll = 1 << 8, mbYesToAll = 1 << 9, mbHelp = 1 << 10, mbClose = 1 << 11
};

class TMessageDlg {
 public:
  TMessageDlgStore Store;
  QString CheckBoxCaption = QStringLiteral("&Don't show this message again.");
  QWidget* Owner = nullptr;
  // Answers in place of a person (tests, unattended runs): the result and whether the
  // box was ticked. None shows the dialog.
  std::function<std::pair<int, bool>(const QString& message)> Answer;

  // The stored answer when the message is suppressed; otherwise shows the dialog, keeps
  // the box's state and the answer, and returns the answer.
  int Execute(const QString& message, TMsgDlgType type, unsigned buttons);
};
