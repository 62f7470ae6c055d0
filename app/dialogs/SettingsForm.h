#pragma once
// "Options": the options of the settings object and the visible columns of the details
// list, edited in memory; OK applies them, Cancel changes nothing (only "List A: and B:"
// acts at once, as it is clicked).
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QListWidget;
class QSpinBox;
class QTreeView;
class TSetting;

class TSettingsForm : public QDialog {
  Q_OBJECT

 public:
  // `listFloppyChanged` runs when "List A: and B:" is clicked (the drive box follows at
  // once); `mayRaisePriority` offers the priorities above normal.
  TSettingsForm(TSetting& settings, QTreeView* filesList, std::function<void()> listFloppyChanged,
                bool mayRaisePriority, QWidget* parent = nullptr);

  // The controls from the settings and the list's columns (on every showing).
  void LoadSettings();
  // The controls into the settings and the columns (OK).
  void ApplySettings();

  QListWidget* lbColumns = nullptr;
  QComboBox* cmbPriority = nullptr;
  QCheckBox* cbEnableLog = nullptr;
  QCheckBox* cbDoNotListFiles = nullptr;
  QCheckBox* cbThousandsSeparator = nullptr;
  QCheckBox* cbListFloppy = nullptr;
  QCheckBox* cbExportDriveInfo = nullptr;
  QSpinBox* edExportDepth = nullptr;
  QCheckBox* cbExportFileInfo = nullptr;
  QCheckBox* cbExportOwner = nullptr;
  QComboBox* cmbReportDate = nullptr;
  QSpinBox* edDuplicatesMinSize = nullptr;

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TSetting& settings_;
  QTreeView* filesList_;
  std::function<void()> listFloppyChanged_;
};
