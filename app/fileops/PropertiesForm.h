#pragma once
// The properties of a file or folder when no file manager shows its own sheet: path,
// type, sizes, what a folder holds (as the result counts it), dates, owner and
// permissions.
#include <QDialog>
#include <string>

#include "core/FolderInfo.h"

struct TMainContext;

class TPropertiesForm : public QDialog {
  Q_OBJECT

 public:
  // `item` is the result's item for the path, none when the result does not hold it.
  TPropertiesForm(const std::string& path, PFolderInfo item, TMainContext& context, QWidget* parent = nullptr);
  // The value shown beside a caption ("Size", "Owner", ...); empty when there is none.
  QString Value(const QString& caption) const;
};
