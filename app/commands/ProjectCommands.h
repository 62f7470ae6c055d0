#pragma once
// Project files and exports as the user runs them from the menus, and the export step of
// a command-line run: new, save, load, export the tree, export the details list.
#include <QObject>
#include <QString>
#include <functional>

#include "store/Export.h"

class TDetailsView;
class TNavigation;
struct TMainContext;

class TProjectCommands : public QObject {
  Q_OBJECT

 public:
  TProjectCommands(TMainContext& context, TNavigation& navigation, TDetailsView& details, QObject* parent = nullptr);

  void ClearResults();
  bool SaveProjectTo(const QString& fileName);
  bool LoadProjectFrom(const QString& fileName);
  void FileNew();
  void FileSave();
  void FileOpen();
  void ExportAs();
  void ExportDetailsList();
  // After the scans of a run (or its project, or at once when it has neither): the
  // export switches, "-exp" and "-s".
  void RunCommandLineExport();
  bool ExportDone() const { return exportDone_; }
  // What "-changes" writes with: false with the reason.
  std::function<bool(const QString&, QString*)> exportChanges;
  // "-exp map.png": the treemap of the scanned folders at a size.
  std::function<bool(const QString&, QSize, QString*)> exportMap;

 signals:
  // Before the whole result is freed.
  void ResultsClearing();

 private:
  TExportOptions ExportOptions() const;
  bool ExportTree(const QString& fileName, bool csv, const TExportOptions& options, QString* error);
  // The files with the same content below the scanned folder, as CSV.
  bool ExportDuplicates(const QString& fileName, QString* error);

  TMainContext& context_;
  TNavigation& navigation_;
  TDetailsView& detailsView_;
  bool loadFailed_ = false;  // the project named for this run did not load
  bool exportDone_ = false;
};
