#include "app/dialogs/AddPathsForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Names.h"
#include "core/PathHelpers.h"

TfrmAddPaths::TfrmAddPaths(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmAddPaths"));
  setWindowTitle(QStringLiteral("frmAddPaths"));
  resize(489, 232);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Add folders separated by new line below")));
  memoFolders = new QPlainTextEdit;
  memoFolders->setObjectName(QStringLiteral("memoFolders"));
  layout->addWidget(memoFolders);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("btnOk"));
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void TfrmAddPaths::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  memoFolders->setFocus();
}

QString AddPastedPaths(QStringList& folders, const QString& text) {
  QStringList invalid, relative;
  for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
    // A POSIX name may begin or end with a blank: only the line's end is taken off (by the
    // split). Other lines, and blank ones, lose their surrounding blanks.
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty()) continue;
    const QString line = raw.startsWith(u'/') ? raw : trimmed;
    const std::string bytes = TextToName(line);
    const bool posix = PathStyleOf(bytes) == PathStyle::Posix;
    // A POSIX path may hold any character but NUL; a Windows one none of these.
    const bool forbidden = posix ? line.contains(QChar(0))
                                 : line.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\"<>|]")));
    if (forbidden) {
      invalid << line;
      continue;
    }
    const bool windowsAbsolute = line.size() >= 2 && (line[1] == u':' || line.startsWith(QStringLiteral("\\\\")));
    if (!posix && !windowsAbsolute) {
      relative << line;
      continue;
    }
    const QString folder = NameToText(NormalizePath(bytes, posix ? PathStyle::Posix : PathStyle::Windows));
    // The same folder with or without its trailing delimiter, in other capitals where
    // letter case does not count, is added once.
    const Qt::CaseSensitivity cs = posix ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const auto key = [](QString path) {
      while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')) && !path.endsWith(QStringLiteral(":\\")))
        path.chop(1);
      return path;
    };
    const bool known = std::any_of(folders.begin(), folders.end(),
                                   [&](const QString& other) { return key(other).compare(key(folder), cs) == 0; });
    if (!folder.isEmpty() && !known) folders << folder;
  }
  QString warning;
  if (!invalid.isEmpty()) {
    warning += QStringLiteral("The following paths were ignored due to invalid characters:\n\r");
    for (const QString& line : invalid) warning += line + QStringLiteral("\n\r");
  }
  if (!relative.isEmpty()) {
    warning += QStringLiteral("The following paths were ignored because they are not full paths:\n\r");
    for (const QString& line : relative) warning += line + QStringLiteral("\n\r");
  }
  return warning;
}
