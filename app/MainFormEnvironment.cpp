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

void TMainFormEnvironment::FillDefaults(QWidget* parent) {
  if (!fs) fs = &platform::DefaultFileSystem();
  if (!owners) owners = &platform::DefaultOwners();
  if (!showMessage)
    showMessage = [parent](const QString& text) { QMessageBox::information(parent, parent->windowTitle(), text); };
  if (!confirm)
    confirm = [parent](const QString& text) {
      return QMessageBox::question(parent, QStringLiteral("Confirm"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
             QMessageBox::Ok;
    };
  if (!ask)
    ask = [parent](const QString& text, const QStringList& buttons) {
      QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton, parent);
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
      for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
  if (!runDialog) runDialog = [](QDialog& dialog) { return dialog.exec(); };
  if (!openUrl) openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
}
