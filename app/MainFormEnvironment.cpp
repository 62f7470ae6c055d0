#include "app/MainFormEnvironment.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <memory>

#include "platform/Platform.h"

QString WrappableText(const QString& text) {
  // A long path is one word to the layout, and the box would grow as wide as the path: a
  // break is allowed after each separator of a long run, where nobody sees it.
  constexpr int kLongRun = 60;
  QString out;
  out.reserve(text.size() + text.size() / 8);
  int run = 0;
  for (QChar c : text) {
    out += c;
    run = c.isSpace() ? 0 : run + 1;
    // After a separator where the run is getting long, or anywhere once it is too long.
    if ((run > kLongRun / 3 && (c == u'/' || c == u'\\')) || run >= kLongRun) {
      out += QChar(0x200B);
      run = 0;
    }
  }
  return out;
}

namespace {

// Names may hold anything, "<b>" too: every message is plain text.
QMessageBox* MessageBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) {
  auto* box = new QMessageBox(icon, title, WrappableText(text), QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  return box;
}

}  // namespace

void TMainFormEnvironment::FillDefaults(QWidget* parent) {
  if (!fs) fs = &platform::DefaultFileSystem();
  if (!owners) owners = &platform::DefaultOwners();
  // What the window has to tell is mostly what could not be done: a warning.
  if (!showMessage)
    showMessage = [parent](const QString& text) {
      std::unique_ptr<QMessageBox> box(MessageBox(QMessageBox::Warning, parent->windowTitle(), text, parent));
      box->setStandardButtons(QMessageBox::Ok);
      box->exec();
    };
  if (!confirm)
    confirm = [parent](const QString& text) {
      std::unique_ptr<QMessageBox> box(MessageBox(QMessageBox::Question, QStringLiteral("Confirm"), text, parent));
      box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box->setDefaultButton(QMessageBox::Ok);
      return box->exec() == QMessageBox::Ok;
    };
  if (!ask)
    ask = [parent](const QString& text, const QStringList& buttons) {
      std::unique_ptr<QMessageBox> owned(MessageBox(QMessageBox::Question, QStringLiteral("Confirm"), text, parent));
      QMessageBox& box = *owned;
      QList<QAbstractButton*> made;
      for (int i = 0; i < buttons.size(); ++i) {
        const auto role = i + 1 == buttons.size() && buttons.size() > 1 ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        made << box.addButton(buttons[i], role);
      }
      if (!made.isEmpty()) {
        box.setDefaultButton(static_cast<QPushButton*>(made.first()));
        box.setEscapeButton(made.last());
      }
      box.exec();
      return static_cast<int>(made.indexOf(box.clickedButton()));
    };
  if (!chooseFile) {
    auto last = std::make_shared<QString>();  // the next save offers the last name's base
    chooseFile = [parent, last](const QString& caption, const QString& filters, bool save, int* filter) {
      QString chosenFilter;
      const QString start = last->isEmpty() ? QString() : QFileInfo(*last).completeBaseName();
      const QString name = save ? QFileDialog::getSaveFileName(parent, caption, start, filters, &chosenFilter)
                                : QFileDialog::getOpenFileName(parent, caption, QString(), filters, &chosenFilter);
      if (filter) *filter = static_cast<int>(filters.split(QStringLiteral(";;")).indexOf(chosenFilter));
      if (!name.isEmpty()) *last = name;
      return name;
    };
  }
  if (!promptFolder)
    promptFolder = [parent](const QString& caption, const QString& start) {
      return QFileDialog::getExistingDirectory(parent, caption, start);
    };
  if (!drives.volumes || !drives.space) drives = TDriveSource::System();
  if (!promptFolders)
    promptFolders = [parent](const QString& caption) {
      // Several folders at once: the toolkit's own dialog, its lists allowing a multiple choice.
      QFileDialog dialog(parent, caption);
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::DontUseNativeDialog, true);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
      for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
  if (!runDialog) runDialog = [](QDialog& dialog) { return dialog.exec(); };
  if (!openUrl)
    openUrl = [show = showMessage](const QString& url) {
      // Without a launcher the desktop only writes to standard error; the user is told.
      if (!QDesktopServices::openUrl(QUrl(url)))
        show(QStringLiteral("\"%1\" could not be opened: no program to open it was found (xdg-open).")
                 .arg(QUrl(url).toDisplayString(QUrl::PreferLocalFile)));
    };
}
