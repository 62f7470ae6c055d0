#pragma once
// "Select Locations": several drives (checked in a list) or folders (added, pasted,
// removed) to scan together.
#include <QDialog>
#include <QStringList>
#include <functional>

#include "views/drives/DrivesInfo.h"

class QAbstractButton;
class QRadioButton;
class QTreeView;
class QTreeWidget;
class TDriveCheckModel;
class TfrmAddPaths;

// What the dialog needs of the world: messages, questions, folder choosers, and how a
// dialog of its own (the paste dialog) is run — the real thing unless a test gives its own.
struct TScanSetupEnvironment {
  std::function<void(const QString&)> showMessage;
  std::function<bool(const QString&)> confirm;
  std::function<QStringList(const QString& caption)> promptFolders;
  std::function<int(QDialog&)> runDialog;
};

class TScanSetupForm : public QDialog {
  Q_OBJECT

 public:
  TScanSetupForm(TDriveSource drives, TScanSetupEnvironment environment, QWidget* parent = nullptr);

  // The checked drives' mount points in row order with "Scan drives", else the folders.
  QStringList GetLocations() const;
  bool AnyDriveChecked() const;
  bool HasFolders() const { return !folders_.isEmpty(); }
  const QStringList& Folders() const { return folders_; }

  // Reads the mounted volumes afresh into the drive list.
  void FillDrives();
  void CheckAllDrives(bool checked);
  void CheckDrive(int row, bool checked);
  void AddFolder();
  void AddPaths();
  void RemoveSelected();
  void ClearAll();

  QRadioButton* rbDrive = nullptr;
  QRadioButton* rbFolder = nullptr;
  QTreeView* DriveInfoList = nullptr;
  QTreeWidget* FolderInfoList = nullptr;
  TfrmAddPaths* addPaths = nullptr;

 public slots:
  // Start: refused, with a message, while nothing is chosen.
  void accept() override;

 private:
  void AppendFolder(const QString& folder);

  TDriveSource drives_;
  TScanSetupEnvironment environment_;
  TDriveCheckModel* driveModel_ = nullptr;
  QStringList folders_;
};
