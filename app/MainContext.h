#pragma once
// What the main window's features share: the result, the scan control, the models, the
// widgets and actions, the settings and the environment, and the few services every
// feature uses (messages, status texts, long work). The window owns it; each feature
// holds a reference.
#include <QElapsedTimer>
#include <QString>

#include "app/commands/CommandLine.h"
#include "app/window/MainActions.h"
#include "app/MainFormEnvironment.h"
#include "app/window/MainLayout.h"

class QMainWindow;
class TDetailsListModel;
class TReportListModel;
class TChangesListModel;
class TBaseline;
class TFolderTreeModel;
class TResultTree;
class TScanControl;
class TSetting;

namespace platform {
class FileSystem;
}

struct TMainContext {
  QMainWindow& window;
  TSetting& settings;
  TMainFormEnvironment& environment;
  const TCommandLine& commandLine;
  TResultTree& tree;
  TScanControl& control;
  TFolderTreeModel& model;
  TDetailsListModel& details;
  TReportListModel& reports;    // ReportsFilesList
  TReportListModel& longPaths;  // vstLongPathsList
  TChangesListModel& changes;   // ChangesList
  TMainLayout& layout;
  TMainActions& actions;

  // The result a "Changes" report compares with, while one is loaded.
  const TBaseline* baseline = nullptr;

  // Something the run asked for failed (a missing root, a load, an export): an
  // unattended run then ends with a non-zero status.
  bool failed = false;

  platform::FileSystem& FileSystem() const { return *environment.fs; }
  QAction* Action(TMainAction action) const { return actions[action]; }
  void ShowMessage(const QString& text) const { environment.showMessage(text); }
  void SetStatus(int panel, const QString& text) { layout.SetStatus(panel, text); }
  // Called often during long work: the window's events are taken every 15 ms or so,
  // which keeps it painting without a round trip per item. User input is not taken (no
  // command starts in the middle). What does run: painting and resizing; timers (the
  // tree model's refresh and the chart's update add rows and redraw, they free nothing);
  // queued work of other threads (a walk's end handler, sync's drain, a posted rewalk).
  // Of these only sync frees or moves items, and it waits while holdChanges is above 0:
  // a caller that holds items across Pump() raises it (THoldChanges, TLongWork).
  void Pump();
  // The end of an unattended run, once the event loop takes over again: the window
  // closes and the application ends, whatever else is open.
  void EndRun();
  // A message with "Don't show this message again", its answer kept in the settings'
  // [Messages] section under `item`; Cancel is kept as OK.
  int AskWithMemory(const QString& item, const QString& text, int type, unsigned buttons);

  QElapsedTimer pumpClock;  // when Pump last took events
  // Above 0 while a feature walks or edits the result and takes events (Pump) in its
  // middle: changes from the disk wait, so none frees an item it still holds.
  int holdChanges = 0;
  // A copy, move, trash or block share runs on its thread (TFileOperationJob): scans and
  // other changes to the files wait for its end.
  bool fileOperationRuns = false;
};

// Changes from the disk wait while this lives: for a feature that holds items across a
// Pump() or a dialog. Raised and lowered on every path out of the scope.
class THoldChanges {
 public:
  explicit THoldChanges(TMainContext& context) : context_(context) { ++context_.holdChanges; }
  ~THoldChanges() { --context_.holdChanges; }
  THoldChanges(const THoldChanges&) = delete;
  THoldChanges& operator=(const THoldChanges&) = delete;

 private:
  TMainContext& context_;
};

// Long work while this lives: the status text, the hourglass and the marquee, then back
// to "Idle" on every path out of the scope; changes from the disk wait meanwhile (long
// work walks the result while it pumps, an export on several threads).
class TLongWork {
 public:
  TLongWork(TMainContext& context, const QString& status);
  ~TLongWork();
  TLongWork(const TLongWork&) = delete;
  TLongWork& operator=(const TLongWork&) = delete;

 private:
  TMainContext& context_;
  THoldChanges hold_;
};
