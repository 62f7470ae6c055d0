#pragma once
// Scans as the user starts them: a drive, a folder, dropped folders, "-scan", a rescan;
// the scanning state of the window while they run, the live refresh of the views, and
// what the end of a scan leaves (the last root selected, stopped walks marked).
#include <QObject>
#include <QTimer>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/FolderInfo.h"

class TDetailsView;
class TNavigation;
class TSearchThread;
struct TMainContext;

class TScanCommands : public QObject {
  Q_OBJECT

 public:
  TScanCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details, QObject* parent = nullptr);

  // Scans a root; an empty one asks for a folder first.
  void StartScan(QString root);
  void ScanSelectedDrive();
  void ScanFolder();
  void Stop();
  // Folders dropped on the window (files are ignored; nothing while scans run).
  void DropFolders(const QStringList& paths);
  // The "-scan" switch of the command line.
  void HandleScanSwitch();
  // F5: the focused folder again.
  void Rescan();
  void RemoveFolderNode(PFolderInfo folder);
  // The mounted volumes in the drive box.
  void FillDrives();
  // Whether a folder's figures are lower bounds: below a walk that was stopped.
  bool IsIncomplete(PFolderInfo item) const;
  // Before a folder leaves the result, or its place in it: every view lets go of it.
  void OnFolderAboutToBeRemoved(PFolderInfo folder);
  // Before the whole result is freed.
  void ResultsClearing();
  // Why a folder's figures are short of the truth (a stopped scan, a folder that could not
  // be read); empty when they are not.
  QString IncompleteReason(PFolderInfo item) const;
  // Folders that could not be read in full, in the result now.
  size_t UnreadableFolders() const { return unreadable_.size(); }
  // A root as the user gave it, made absolute and cleaned (links kept).
  static std::string RootPathOf(const QString& text);
  // The warning for a user without administrator rights (remembered when ticked away).
  int ConfirmScanWithoutAdmin();

 signals:
  // Every scan has ended (the export step of a command-line run follows).
  void ScansEnded();

 private:
  void SetScanningState(bool scanning);
  void OnScanningEnded();
  void OnWorkerDone(TSearchThread* worker, bool quiet);
  void ShowUnreadable();

  TMainContext& context_;
  TNavigation& navigation_;
  TDetailsView& detailsView_;
  QTimer repaintTimer_;
  bool stopRequested_ = false;
  std::unordered_set<PFolderInfo> incompleteRoots_;  // roots of walks that were stopped
  std::unordered_map<PFolderInfo, QString> unreadable_;  // folders not read in full, and why
  bool unreadableUnshown_ = false;  // the status bar does not count the latest yet
};
