/*
 * Provides the services that long work, unattended runs and remembered questions share through the
 * context.
 */
#include "app/MainContext.h"

#include <QApplication>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>

#include "app/dialogs/MessageDlg.h"

void TMainContext::Pump() {
  // The clock starts again after the events are handled, so the time they took does not count
  // towards the 15 ms.
  if (pumpClock.isValid() && pumpClock.elapsed() < 15) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  pumpClock.start();
}

TLongWork::TLongWork(TMainContext& context, const QString& status) : context_(context), hold_(context) {
  context_.SetStatus(0, status);
  context_.Pump();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  context_.layout.progressBar->setRange(0, 0);
}

TLongWork::~TLongWork() {
  context_.layout.progressBar->setRange(0, 100);
  QApplication::restoreOverrideCursor();
  context_.SetStatus(0, QStringLiteral("Idle"));
}

void TMainContext::EndRun() {
  // A zero timer lets the current call chain return first. The window is its context, so nothing
  // runs once that is gone.
  QTimer::singleShot(0, &window, [this] {
    window.close();
    if (environment.endRun) environment.endRun();
  });
}

int TMainContext::AskWithMemory(const QString& item, const QString& text, int type, unsigned buttons) {
  TMessageDlg dialog;
  dialog.Owner = &window;
  dialog.Answer = environment.answerMessage;
  dialog.Store.IniFile = settings.SettingsFilePath;
  dialog.Store.IniSection = QStringLiteral("Messages");
  dialog.Store.SetIniItem(item);
  dialog.Store.OnCancelStoredResult = mrOk;
  return dialog.Execute(text, static_cast<TMsgDlgType>(type), buttons);
}
