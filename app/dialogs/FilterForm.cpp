/*
 * Edits a TDTFilter through four tabs of controls. LoadSettings fills the controls from the
 * filter, and ApplySettings goes the other way when accept runs, checking sizes and dates before
 * it writes the first field. The combo boxes' indexes are stored in the filter as they are, so the
 * order of their items is part of the filter's meaning. Sizes travel as bytes with a unit beside
 * them, dates as file times, and attributes as a bit mask built from AttributeBoxes.
 * UpdateEnabling greys out the fields that the chosen criterion does not use.
 */
#include "app/dialogs/FilterForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "app/dialogs/Named.h"
#include "core/DTFilter.h"
#include "text/DateText.h"

namespace {


// The position of an item is what ApplySettings stores and UpdateEnabling compares, so a new item
// in the middle of a list would shift the meaning of those after it.
QComboBox* Combo(const char* name, std::initializer_list<const char*> items) {
  auto* combo = Named(new QComboBox, name);
  for (const char* item : items) combo->addItem(QString::fromLatin1(item));
  return combo;
}

// A whole number of bytes in the unit (0 Bytes .. 3 Gigabytes); nothing when the text is
// no whole number or the bytes do not fit 64 bits.
std::optional<int64_t> LimitOf(const QString& text, int unit) {
  bool ok = false;
  const qlonglong number = text.trimmed().toLongLong(&ok, 10);
  if (!ok || number < 0) return std::nullopt;
  // Each unit is 1024 times the one before: unit 0 gives 1, unit 2 gives 1048576, so "3" in
  // Megabytes becomes 3145728 bytes.
  const int64_t scale = int64_t{1} << (10 * unit);
  // Dividing the maximum instead of multiplying the number keeps the test itself from overflowing.
  // In Gigabytes the largest number accepted is 8589934591.
  if (number > std::numeric_limits<int64_t>::max() / scale) return std::nullopt;
  return number * scale;
}

// Days since 30 December 1899 with the time as the fraction of a day: noon on 1 January 1900 is
// 2.5. LocalDateTimeToFileTime is given this form, and SetPickers takes it apart again.
double LocalValue(const QDate& date, const QTime& time) {
  return QDate(1899, 12, 30).daysTo(date) + time.msecsSinceStartOfDay() / 86400000.0;
}

void SetPickers(int64_t fileTime, QDateEdit* date, QTimeEdit* time) {
  // A filter without a date (a file time of 0) leaves the pickers as they are.
  if (fileTime == 0) return;
  const double value = FileTimeToLocalDateTime(fileTime);
  // Rounding down, not toward zero, keeps the time part from being negative for days before the
  // base date: -0.25 is day -1 and 0.75 of a day, 18:00.
  const double days = std::floor(value);
  date->setDate(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)));
  // A time of day is rarely exact as a binary fraction, so the product can fall just under the
  // whole millisecond; rounding brings it back where cutting off would lose one.
  time->setTime(QTime(0, 0).addMSecs(static_cast<int>(std::llround((value - days) * 86400000.0))));
}

}  // namespace

// The filter is held by reference and must outlive the dialog. Loading comes last, when the
// controls exist and their signals are connected.
TFilterForm::TFilterForm(TDTFilter& filter, std::function<void(const QString&)> showMessage, QWidget* parent)
    : QDialog(parent), filter_(filter), showMessage_(std::move(showMessage)) {
  setObjectName(QStringLiteral("TFilterForm"));
  setWindowTitle(QStringLiteral("Filter Files And Folders"));
  auto* layout = new QVBoxLayout(this);
  auto* banner = Named(new QLabel(QStringLiteral("Filter does not change already listed items - filtering is applied on scan.")), "Panel2");
  banner->setWordWrap(true);
  banner->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(banner);
  auto* choices = new QGridLayout;
  rbInclude = Named(new QRadioButton(QStringLiteral("Include Matches")), "rbInclude");
  rbExclude = Named(new QRadioButton(QStringLiteral("Exclude Matches")), "rbExclude");
  cbMatchFiles = Named(new QCheckBox(QStringLiteral("Match Files")), "cbMatchFiles");
  cbMatchFolders = Named(new QCheckBox(QStringLiteral("Match Folders")), "cbMatchFolders");
  choices->addWidget(rbInclude, 0, 0);
  choices->addWidget(rbExclude, 1, 0);
  choices->addWidget(cbMatchFiles, 0, 1);
  choices->addWidget(cbMatchFolders, 1, 1);
  layout->addLayout(choices);

  auto* pages = Named(new QTabWidget, "PageControlFilters");
  auto* name = Named(new QWidget, "tsName");
  auto* nameLayout = new QFormLayout(name);
  edFilterName = Named(new QLineEdit(QStringLiteral("*")), "edFilterName");
  nameLayout->addRow(QStringLiteral("Search Mask:"), edFilterName);
  nameLayout->addRow(new QLabel(QStringLiteral("Example: *.exe; *.jpg; name*.*; ?test*.ext")));
  pages->addTab(name, QStringLiteral("Name"));

  auto* size = Named(new QWidget, "tsSize");
  auto* sizeLayout = new QGridLayout(size);
  cmbSizeCheckType = Combo("cmbSizeCheckType", {"Do Not Check", "Equal To", "Smaller Than", "Greater Than", "Between"});
  edSizeLow = Named(new QLineEdit(QStringLiteral("0")), "edSizeLow");
  edSizeHigh = Named(new QLineEdit(QStringLiteral("0")), "edSizeHigh");
  cmbSizeLowUnits = Combo("cmbSizeLowUnits", {"Bytes", "Kilobytes", "Megabytes", "Gigabytes"});
  cmbSizeHighUnits = Combo("cmbSizeHighUnits", {"Bytes", "Kilobytes", "Megabytes", "Gigabytes"});
  sizeLayout->addWidget(new QLabel(QStringLiteral("Criterion:")), 0, 0);
  sizeLayout->addWidget(cmbSizeCheckType, 0, 1, 1, 2);
  sizeLayout->addWidget(new QLabel(QStringLiteral("Size:")), 1, 0);
  sizeLayout->addWidget(edSizeLow, 1, 1);
  sizeLayout->addWidget(cmbSizeLowUnits, 1, 2);
  sizeLayout->addWidget(new QLabel(QStringLiteral("and")), 2, 0);
  sizeLayout->addWidget(edSizeHigh, 2, 1);
  sizeLayout->addWidget(cmbSizeHighUnits, 2, 2);
  sizeLayout->addWidget(new QLabel(QStringLiteral("* Size filter matches files only!")), 3, 0, 1, 3);
  pages->addTab(size, QStringLiteral("Size"));

  auto* attributes = Named(new QWidget, "tsAttributes");
  auto* attributeLayout = new QGridLayout(attributes);
  cmbAttribCheckType = Combo("cmbAttribCheckType", {"Do Not Check", "Should Contain Any Of The Checked",
                                                    "Should Contain All The Checked",
                                                    "Should Contain Exactly The Checked"});
  attributeLayout->addWidget(new QLabel(QStringLiteral("Criterion:")), 0, 0);
  attributeLayout->addWidget(cmbAttribCheckType, 0, 1, 1, 2);
  cbSystem = Named(new QCheckBox(QStringLiteral("System")), "cbSystem");
  cbHidden = Named(new QCheckBox(QStringLiteral("Hidden")), "cbHidden");
  cbArchive = Named(new QCheckBox(QStringLiteral("Archive")), "cbArchive");
  cbReadOnly = Named(new QCheckBox(QStringLiteral("Read-Only")), "cbReadOnly");
  cbCompressed = Named(new QCheckBox(QStringLiteral("Compressed")), "cbCompressed");
  cbEncrypted = Named(new QCheckBox(QStringLiteral("Encrypted")), "cbEncrypted");
  cbNormal = Named(new QCheckBox(QStringLiteral("Normal")), "cbNormal");
  cbNotIndexed = Named(new QCheckBox(QStringLiteral("Not Indexed")), "cbNotIndexed");
  cbTemporary = Named(new QCheckBox(QStringLiteral("Temporary")), "cbTemporary");
  // The order on the page only; the bits that go with the boxes are in AttributeBoxes. Three boxes
  // make a row below the criterion, so index 4, Compressed, lands in row 2, column 1.
  const QCheckBox* order[] = {cbSystem, cbHidden, cbArchive, cbReadOnly, cbCompressed,
                              cbEncrypted, cbNormal, cbNotIndexed, cbTemporary};
  for (int i = 0; i < 9; ++i)
    attributeLayout->addWidget(const_cast<QCheckBox*>(order[i]), 1 + i / 3, i % 3);
  // Attributes no file has on Linux: a criterion on them could only ever fail.
  for (QCheckBox* never : {cbArchive, cbNotIndexed, cbTemporary}) {
    // Disabling stops the user only: LoadSettings can still tick the box from the filter's mask,
    // and ApplySettings then writes the bit back.
    never->setEnabled(false);
    never->setToolTip(QStringLiteral("No file has this attribute on this system."));
  }
  pages->addTab(attributes, QStringLiteral("Attributes"));

  auto* age = Named(new QWidget, "tsAge");
  auto* ageLayout = new QGridLayout(age);
  cmbDateScanMode = Combo("cmbDateScanMode", {"Do Not Check", "Equal", "Older Than", "Newer Than", "Between"});
  cmbDateType = Combo("cmbDateType", {"Created", "Modified", "Accessed"});
  dtStartDate = Named(new QDateEdit(QDate::currentDate()), "dtStartDate");
  dtStartTime = Named(new QTimeEdit(QTime(0, 0)), "dtStartTime");
  dtEndDate = Named(new QDateEdit(QDate::currentDate()), "dtEndDate");
  dtEndTime = Named(new QTimeEdit(QTime(0, 0)), "dtEndTime");
  for (QDateEdit* date : {dtStartDate, dtEndDate}) date->setCalendarPopup(true);
  for (QTimeEdit* time : {dtStartTime, dtEndTime}) time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  ageLayout->addWidget(new QLabel(QStringLiteral("Criterion:")), 0, 0);
  ageLayout->addWidget(cmbDateScanMode, 0, 1, 1, 2);
  ageLayout->addWidget(new QLabel(QStringLiteral("Compare Date:")), 1, 0);
  ageLayout->addWidget(cmbDateType, 1, 1, 1, 2);
  ageLayout->addWidget(dtStartDate, 2, 1);
  ageLayout->addWidget(dtStartTime, 2, 2);
  ageLayout->addWidget(new QLabel(QStringLiteral("and")), 3, 0);
  ageLayout->addWidget(dtEndDate, 3, 1);
  ageLayout->addWidget(dtEndTime, 3, 2);
  pages->addTab(age, QStringLiteral("Age"));
  layout->addWidget(pages);

  auto* buttons = new QDialogButtonBox;
  QPushButton* reset = Named(buttons->addButton(QStringLiteral("Reset"), QDialogButtonBox::ResetRole), "btnReset");
  QPushButton* ok = Named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "btnOk");
  Named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "CancelButton");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(reset, &QPushButton::clicked, this, &TFilterForm::ResetSettings);

  connect(cmbSizeCheckType, &QComboBox::currentIndexChanged, this, &TFilterForm::UpdateEnabling);
  connect(cmbDateScanMode, &QComboBox::currentIndexChanged, this, &TFilterForm::UpdateEnabling);
  // Match Files and Match Folders are never both off.
  connect(cbMatchFiles, &QCheckBox::toggled, this, [this](bool on) {
    // The last box left on turns itself on again. That emits toggled once more, but with on true,
    // so the handler does nothing the second time.
    if (!on && !cbMatchFolders->isChecked()) cbMatchFiles->setChecked(true);
  });
  connect(cbMatchFolders, &QCheckBox::toggled, this, [this](bool on) {
    if (!on && !cbMatchFiles->isChecked()) cbMatchFolders->setChecked(true);
  });
  OkTakesEnter(*this, ok);
  LoadSettings();
}

// The one table between boxes and mask bits, read by both LoadSettings and ApplySettings, so the
// two directions cannot drift apart. The values are those of the Windows file attributes;
// Read-Only and System ticked together make 0x5.
std::vector<std::pair<QCheckBox*, uint32_t>> TFilterForm::AttributeBoxes() const {
  return {{cbReadOnly, 0x1},     {cbHidden, 0x2},     {cbSystem, 0x4},      {cbArchive, 0x20},    {cbNormal, 0x80},
          {cbTemporary, 0x100}, {cbCompressed, 0x800}, {cbNotIndexed, 0x2000}, {cbEncrypted, 0x4000}};
}

// Index 0 is "Do Not Check" in both lists, which needs no value, and index 4 is "Between", the
// only criterion with a second one.
void TFilterForm::UpdateEnabling() {
  const int size = cmbSizeCheckType->currentIndex();
  for (QWidget* w : std::initializer_list<QWidget*>{edSizeLow, cmbSizeLowUnits}) w->setEnabled(size > 0);
  for (QWidget* w : std::initializer_list<QWidget*>{edSizeHigh, cmbSizeHighUnits}) w->setEnabled(size == 4);
  const int date = cmbDateScanMode->currentIndex();
  for (QWidget* w : std::initializer_list<QWidget*>{dtStartDate, dtStartTime, cmbDateType}) w->setEnabled(date > 0);
  for (QWidget* w : std::initializer_list<QWidget*>{dtEndDate, dtEndTime}) w->setEnabled(date == 4);
}

bool TFilterForm::ApplySettings() {
  const int sizeCheck = cmbSizeCheckType->currentIndex();
  // Limits that the criterion does not use stay 0 and their text is not read, so a leftover bad
  // entry in a disabled field cannot hold up OK.
  std::optional<int64_t> low = int64_t{0}, high = int64_t{0};
  if (sizeCheck > 0) low = LimitOf(edSizeLow->text(), cmbSizeLowUnits->currentIndex());
  if (sizeCheck == 4) high = LimitOf(edSizeHigh->text(), cmbSizeHighUnits->currentIndex());
  if (!low || !high) {
    showMessage_(QStringLiteral("The size must be a whole number of the chosen unit, no larger than 8 exabytes."));
    return false;
  }
  // The comparison is in bytes, so the units may differ: 1 Megabytes to 2000 Kilobytes passes, as
  // 1048576 is below 2048000.
  if (sizeCheck == 4 && *low > *high) {
    showMessage_(QStringLiteral("The first size of \"Between\" must not be larger than the second."));
    return false;
  }
  const int dateCheck = cmbDateScanMode->currentIndex();
  // Both dates are converted whatever the criterion and stored below even when it is "Do Not
  // Check"; only "Between" compares them.
  const int64_t start = LocalDateTimeToFileTime(LocalValue(dtStartDate->date(), dtStartTime->time()));
  const int64_t end = LocalDateTimeToFileTime(LocalValue(dtEndDate->date(), dtEndTime->time()));
  if (dateCheck == 4 && end < start) {
    showMessage_(QStringLiteral("The end date must not be before the start date."));
    return false;
  }
  // From here on nothing can be refused, so the filter is never left half written. Active has no
  // control in this dialog and is carried over the reset.
  const bool active = filter_.Active;
  filter_.Reset();
  filter_.Active = active;
  filter_.IncludeMatches = rbInclude->isChecked();
  filter_.SetMasks(edFilterName->text());
  filter_.MatchFiles = cbMatchFiles->isChecked();
  filter_.MatchFolders = cbMatchFolders->isChecked();
  filter_.SizeCheck = static_cast<uint8_t>(sizeCheck);
  filter_.SizeLowUnit = static_cast<uint8_t>(cmbSizeLowUnits->currentIndex());
  filter_.SizeLow = *low;
  filter_.SizeHighUnit = static_cast<uint8_t>(cmbSizeHighUnits->currentIndex());
  filter_.SizeHigh = *high;
  filter_.AttributeCheck = static_cast<uint8_t>(cmbAttribCheckType->currentIndex());
  // The loop only adds bits, so it has to start from an empty mask.
  filter_.AttributeMask = 0;
  for (const auto& [box, bit] : AttributeBoxes())
    if (box->isChecked()) filter_.AttributeMask |= bit;
  filter_.DateCheck = static_cast<uint8_t>(dateCheck);
  filter_.StartDate = start;
  filter_.EndDate = end;
  filter_.DateKind = static_cast<uint8_t>(cmbDateType->currentIndex());
  return true;
}

void TFilterForm::LoadSettings() {
  (filter_.IncludeMatches ? rbInclude : rbExclude)->setChecked(true);
  edFilterName->setText(filter_.MaskText);
  cbMatchFiles->setChecked(filter_.MatchFiles);
  cbMatchFolders->setChecked(filter_.MatchFolders);
  cmbSizeCheckType->setCurrentIndex(filter_.SizeCheck);
  cmbSizeLowUnits->setCurrentIndex(filter_.SizeLowUnit);
  cmbSizeHighUnits->setCurrentIndex(filter_.SizeHighUnit);
  // Undoes the scaling of LimitOf: 3145728 bytes with unit 2 shows 3. A size that is no whole
  // multiple of its unit would be shown rounded down.
  edSizeLow->setText(QString::number(filter_.SizeLow >> (10 * filter_.SizeLowUnit)));
  edSizeHigh->setText(QString::number(filter_.SizeHigh >> (10 * filter_.SizeHighUnit)));
  cmbAttribCheckType->setCurrentIndex(filter_.AttributeCheck);
  for (const auto& [box, bit] : AttributeBoxes()) box->setChecked(filter_.AttributeMask & bit);
  cmbDateScanMode->setCurrentIndex(filter_.DateCheck);
  cmbDateType->setCurrentIndex(filter_.DateKind);
  SetPickers(filter_.StartDate, dtStartDate, dtStartTime);
  SetPickers(filter_.EndDate, dtEndDate, dtEndTime);
  // Setting a combo box to the index it already has emits no signal, so the enabling is brought up
  // to date by hand.
  UpdateEnabling();
}

// Resets the filter itself and then reloads the controls from it, so the change holds at once,
// without waiting for OK; only Active is kept.
void TFilterForm::ResetSettings() {
  const bool active = filter_.Active;
  filter_.Reset();
  filter_.Active = active;
  LoadSettings();
}

// Hides QDialog's own accept so that the dialog closes only when the values were taken. After a
// refusal it stays open with the entries as typed.
void TFilterForm::accept() {
  if (ApplySettings()) QDialog::accept();
}
