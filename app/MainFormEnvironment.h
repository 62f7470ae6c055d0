#pragma once
// What the window uses of the world, in the one object that tests and unattended runs
// replace before the window is created (the "-scan" switch is handled during creation).
// Whatever is left empty is filled with the real thing by FillDefaults.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "views/drives/DrivesInfo.h"

class QDialog;
class QWidget;

namespace platform {
class FileSystem;
class Owners;
}  // namespace platform

// The text as a message box shows it: breaks allowed in long runs such as paths, so that
// the box keeps a readable width.
QString WrappableText(const QString& text);

struct TMainFormEnvironment {
  platform::FileSystem* fs = nullptr;  // the platform's file system when none
  platform::Owners* owners = nullptr;  // the platform's owner lookup when none
  // Messages that need no answer (a message box when none is given).
  std::function<void(const QString& text)> showMessage;
  // A question with OK and Cancel; true for OK.
  std::function<bool(const QString& text)> confirm;
  // A question with buttons of these captions: the chosen button's position, -1 when
  // the dialog was closed. The first button is the default, the last one the escape.
  std::function<int(const QString& text, const QStringList& buttons)> ask;
  // A file chooser: caption, filters ("XML Files (*.xml);;CSV Files (*.csv)"), whether to
  // save, and the chosen filter's position; an empty name when cancelled.
  std::function<QString(const QString& caption, const QString& filters, bool save, int* filter)> chooseFile;
  // The folder prompt; an empty text when cancelled.
  std::function<QString(const QString& caption, const QString& start)> promptFolder;
  // A prompt for one or more folders; none when cancelled.
  std::function<QStringList(const QString& caption)> promptFolders;
  // Runs one of the window's own dialogs (modal) and returns its result.
  std::function<int(QDialog& dialog)> runDialog;
  // The answer to a message dialog that offers "Don't show this message again": the
  // result and whether the box was ticked. None shows the dialog.
  std::function<std::pair<int, bool>(const QString& message)> answerMessage;
  // Where web pages and help topics open (the desktop's browser when none is given).
  std::function<void(const QString& url)> openUrl;
  // The mounted volumes and their figures (the system's when empty).
  TDriveSource drives;
  // Unattended ("-s"): nothing may wait for a click; messages go to standard error.
  bool unattended = false;
  // Ends the application once an unattended run has done its work. Closing the window
  // alone is not enough: another top-level window (a hint, a dialog) keeps the event loop
  // going. None in tests, whose loops are their own.
  std::function<void()> endRun;
  // The chart drawn by its web page; off, the chart keeps its data only (tests).
  bool chartPage = true;

  // Fills every empty member: dialogs over `parent`, the platform's services.
  void FillDefaults(QWidget* parent);
};
