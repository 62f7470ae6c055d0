#pragma once
// "Filter Files And Folders": edits the scan filter the workers consult. The dialog keeps
// its controls between showings; OK applies them (refusing bad input with a message),
// Cancel leaves the filter off.
#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QTimeEdit;
class TDTFilter;

class TFilterForm : public QDialog {
  Q_OBJECT

 public:
  TFilterForm(TDTFilter& filter, std::function<void(const QString&)> showMessage, QWidget* parent = nullptr);

  // The controls into the filter; false, with a message and nothing changed, when a value
  // cannot be used (a size that is no whole number or too large, limits the wrong way
  // round, an end date before the start).
  bool ApplySettings();
  void LoadSettings();
  void ResetSettings();

  QRadioButton* rbInclude = nullptr;
  QRadioButton* rbExclude = nullptr;
  QCheckBox* cbMatchFiles = nullptr;
  QCheckBox* cbMatchFolders = nullptr;
  QLineEdit* edFilterName = nullptr;
  QComboBox* cmbSizeCheckType = nullptr;
  QLineEdit* edSizeLow = nullptr;
  QComboBox* cmbSizeLowUnits = nullptr;
  QLineEdit* edSizeHigh = nullptr;
  QComboBox* cmbSizeHighUnits = nullptr;
  QComboBox* cmbAttribCheckType = nullptr;
  QCheckBox* cbSystem = nullptr;
  QCheckBox* cbHidden = nullptr;
  QCheckBox* cbArchive = nullptr;
  QCheckBox* cbReadOnly = nullptr;
  QCheckBox* cbCompressed = nullptr;
  QCheckBox* cbEncrypted = nullptr;
  QCheckBox* cbNormal = nullptr;
  QCheckBox* cbNotIndexed = nullptr;
  QCheckBox* cbTemporary = nullptr;
  QComboBox* cmbDateScanMode = nullptr;
  QComboBox* cmbDateType = nullptr;
  QDateEdit* dtStartDate = nullptr;
  QTimeEdit* dtStartTime = nullptr;
  QDateEdit* dtEndDate = nullptr;
  QTimeEdit* dtEndTime = nullptr;

 protected:
  void accept() override;

 private:
  void UpdateEnabling();
  std::vector<std::pair<QCheckBox*, uint32_t>> AttributeBoxes() const;

  TDTFilter& filter_;
  std::function<void(const QString&)> showMessage_;
};
