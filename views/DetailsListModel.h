#pragma once
// The details list: one row per direct subfolder and file of the focused folder, in the
// twelve columns of the folder contents.
#include "views/ItemListModel.h"

class TDetailsListModel : public TItemListModel {
  Q_OBJECT

 public:
  enum Column {
    ColName, ColSize, ColAllocated, ColPercent, ColFiles, ColFolders, ColSubfolders, ColCreated, ColModified,
    ColAccessed, ColAttributes, ColOwner, ColReclaimable, ColumnTotal
  };

  explicit TDetailsListModel(QObject* parent = nullptr);

  // Lists the folder's subfolders, then its files, sorted once; none empties the list.
  void ShowFolderContents(PFolderInfo folder);
  // Takes in items the folder gained since (a scan still filling it), re-sorts by the
  // current column and repaints every figure; the selection stays with its items.
  void Refresh();
};
