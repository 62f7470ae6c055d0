#pragma once
// What the window tests share: a data folder of their own, a temporary tree, settings, and
// a window whose environment answers in place of a person (messages and questions are
// recorded, files are chosen by the test, message dialogs answered OK).
#include <QCoreApplication>
#include <QDialog>
#include <QStringList>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <utility>

#include "app/fileops/FileCommands.h"
#include "app/fileops/FileOperationJob.h"
#include "app/window/MainForm.h"
#include "app/dialogs/MessageDlg.h"
#include "core/SearchThread.h"
#include "support/Helpers.h"
#include "support/TempDir.h"

class WindowFixture : public ::testing::Test {
 protected:

  TMainFormEnvironment Environment(platform::FileSystem* fs = nullptr) {
    TMainFormEnvironment environment;
    environment.fs = fs;
    environment.chartPage = chartPage;
    environment.showMessage = [this](const QString& text) { messages << text; };
    environment.confirm = [this](const QString& text) {
      questions << text;
      return confirmAnswer;
    };
    environment.ask = [this](const QString& text, const QStringList& buttons) {
      questions << text;
      asked << buttons;
      if (whileAsked) whileAsked(text);
      return askAnswer;
    };
    environment.chooseFile = [this](const QString&, const QString&, bool, int* filter) {
      if (filter) *filter = chosenFilter;
      return chosenFile;
    };
    environment.answerMessage = [this](const QString& message) { return answer(message); };
    environment.drives = drives;
    environment.promptFolders = [this](const QString&) { return chosenFolders; };
    // The window's own dialogs are answered by the test; Cancel unless it says otherwise.
    environment.runDialog = [this](QDialog& dialog) { return runDialog ? runDialog(dialog) : int(QDialog::Rejected); };
    return environment;
  }
  std::unique_ptr<TMainForm> Make(const QStringList& arguments = {}, platform::FileSystem* fs = nullptr) {
    return std::make_unique<TMainForm>(settings, TCommandLine::Parse(arguments), Environment(fs));
  }
  // Lets a file operation end and its end handled, then every scan end (a paste walks
  // the folders it made) and its end handler run.
  static void Settle(TMainForm& form) {
    while (form.Files().Operation().Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    form.ScanControl().WaitForAll();
    QCoreApplication::processEvents();
  }
  QString Folder(const char* name) const { return Q(tree.Path()) + "/" + name; }
  PFolderInfo Item(TMainForm& form, const char* name) {
    return form.Tree().FindItemByPath(tree.Path() + "/" + name + "/");
  }

  TempDir data;
  DataFolderOverride dataFolder{data};
  TempDir tree;
  TSetting settings;
  QStringList messages;
  QStringList questions;
  bool confirmAnswer = true;
  int askAnswer = 0;  // the first button
  std::function<void(const QString& question)> whileAsked;  // what happens on disk meanwhile
  QList<QStringList> asked;
  QString chosenFile;
  int chosenFilter = 0;
  TDriveSource drives;  // the system's unless a test gives volumes
  bool chartPage = false;  // the web engine only where a test looks at the page
  QStringList chosenFolders;
  std::function<int(QDialog&)> runDialog;
  std::function<std::pair<int, bool>(const QString&)> answer = [](const QString&) {
    return std::make_pair(int(mrOk), false);
  };
};
