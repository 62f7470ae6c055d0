#pragma once
// The two report lists: the item reports (the details list's columns with the folder
// path in place of the percentage) and the longest paths (with the path and name lengths).
#include "views/ItemListModel.h"

class TReportListModel : public TItemListModel {
  Q_OBJECT

 public:
  enum class Kind { Items, LongPaths };
  explicit TReportListModel(Kind kind, QObject* parent = nullptr);
  Kind ReportKind() const { return kind_; }
  // The columns that folder reports alone show (Files, Folders, Subfolders).
  std::vector<int> FolderCountColumns() const;

 private:
  Kind kind_;
};
