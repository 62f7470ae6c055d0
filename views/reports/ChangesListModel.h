#pragma once
// The list of the "Changes" report: Name, Path, Size Now, Size Then, Change, Change % and
// Status. A gone item's row shows the baseline's item, which no command may act on: it is
// not in the result, so ItemAt gives none for it.
#include <unordered_map>
#include <vector>

#include "views/ItemListModel.h"
#include "core/ChangesReport.h"

class TChangesListModel : public TItemListModel {
  Q_OBJECT

 public:
  explicit TChangesListModel(QObject* parent = nullptr);

  // The report's rows over this folder, sorted by the current column.
  void ShowChanges(const std::vector<TChangeRow>& rows, PFolderInfo folder);
  PFolderInfo ItemAt(int row) const override;
  // The rows' items that are in the result (all but the gone ones).
  std::vector<PFolderInfo> PresentItems() const;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 protected:
  TItemChange ChangeFor(PFolderInfo item) const override;

 private:
  std::unordered_map<PFolderInfo, TChangeRow> changes_;
};
