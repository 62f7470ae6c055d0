/*
 * Copies options from the settings object into the controls and back. LoadSettings fills the
 * controls at construction and again on each showing, which discards edits left behind by a
 * Cancel; accept runs ApplySettings before the dialog closes. The column list mirrors the headers
 * of filesList_, with item number equal to column number. Only the removable media box skips this
 * round trip and writes its setting when clicked. The settings object and the tree view are
 * borrowed, so both must outlive the form.
 */
#include "app/dialogs/SettingsForm.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/dialogs/Named.h"
#include "store/Log.h"
#include "store/Setting.h"

TSettingsForm::TSettingsForm(TSetting& settings, QTreeView* filesList, std::function<void()> listFloppyChanged,
                             bool mayRaisePriority, QWidget* parent)
    : QDialog(parent), settings_(settings), filesList_(filesList), listFloppyChanged_(std::move(listFloppyChanged)) {
  setObjectName(QStringLiteral("TSettingsForm"));
  setWindowTitle(QStringLiteral("Options"));
  auto* layout = new QVBoxLayout(this);
  auto* pages = Named(new QTabWidget, "PageControl1");

  auto* general = new QWidget;
  auto* generalLayout = new QHBoxLayout(general);
  auto* columns = new QGroupBox(QStringLiteral("Columns"));
  auto* columnsLayout = new QVBoxLayout(columns);
  lbColumns = Named(new QListWidget, "lbColumns");
  columnsLayout->addWidget(lbColumns);
  generalLayout->addWidget(columns);
  auto* program = new QGroupBox(QStringLiteral("Program"));
  auto* programLayout = new QVBoxLayout(program);
  programLayout->addWidget(new QLabel(QStringLiteral("Process priority: ")));
  cmbPriority = Named(new QComboBox, "cmbPriority");
  // The position in this list is the value kept in ThreadPriority, from 0 for Idle to 5 for
  // Highest, so reordering the items would change the meaning of stored settings.
  for (const char* item : {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"})
    cmbPriority->addItem(QString::fromLatin1(item));
  if (!mayRaisePriority) {
    // An ordinary user cannot raise a thread above normal here: not offered.
    auto* model = qobject_cast<QStandardItemModel*>(cmbPriority->model());
    // Rows 4 and 5 are Higher and Highest. Disabling bars picking them, while LoadSettings can
    // still show a stored 4 or 5. The cast succeeds for a combo box's default model; with another
    // kind of model the rows would simply stay enabled.
    for (int row : {4, 5})
      if (model) model->item(row)->setEnabled(false);
    cmbPriority->setToolTip(QStringLiteral("Priorities above normal need administrator rights."));
  }
  programLayout->addWidget(cmbPriority);
  cbEnableLog = Named(new QCheckBox(QStringLiteral("Enable logging")), "cbEnableLog");
  cbDoNotListFiles = Named(new QCheckBox(QStringLiteral("Do not list files")), "cbDoNotListFiles");
  cbThousandsSeparator = Named(new QCheckBox(QStringLiteral("Thousands separator")), "cbThousandsSeparator");
  cbListFloppy = Named(new QCheckBox(QStringLiteral("List A: and B: (removable media)")), "cbListFloppy");
  cbListFloppy->setToolTip(
      QStringLiteral("Adds removable media (volumes mounted below /media and /run/media) to the drive list."));
  for (QCheckBox* box : {cbEnableLog, cbDoNotListFiles, cbThousandsSeparator, cbListFloppy}) programLayout->addWidget(box);
  programLayout->addStretch();
  generalLayout->addWidget(program);
  pages->addTab(general, QStringLiteral("General"));

  auto* exportPage = new QWidget;
  auto* exportLayout = new QVBoxLayout(exportPage);
  auto* exportGroup = new QGroupBox(QStringLiteral("Export Options"));
  auto* exportGroupLayout = new QVBoxLayout(exportGroup);
  cbExportDriveInfo = Named(
      new QCheckBox(QStringLiteral("Include drive size information for scanned locations (if available)")),
      "cbExportDriveInfo");
  exportGroupLayout->addWidget(cbExportDriveInfo);
  auto* depthRow = new QHBoxLayout;
  depthRow->addWidget(new QLabel(QStringLiteral("Maximum export depth:")));
  edExportDepth = Named(new QSpinBox, "edExportDepth");
  edExportDepth->setRange(0, 999999);
  depthRow->addWidget(edExportDepth);
  depthRow->addWidget(new QLabel(QStringLiteral("Levels ( 0 = unlimited )")));
  depthRow->addStretch();
  exportGroupLayout->addLayout(depthRow);
  cbExportFileInfo = Named(new QCheckBox(QStringLiteral("Export file details")), "cbExportFileInfo");
  cbExportOwner = Named(new QCheckBox(QStringLiteral("Export owner information")), "cbExportOwner");
  exportGroupLayout->addWidget(cbExportFileInfo);
  exportGroupLayout->addWidget(cbExportOwner);
  exportLayout->addWidget(exportGroup);
  exportLayout->addStretch();
  pages->addTab(exportPage, QStringLiteral("Export"));

  auto* reports = new QWidget;
  auto* reportsLayout = new QVBoxLayout(reports);
  auto* reportGroup = new QGroupBox(QStringLiteral("Report Options"));
  auto* reportForm = new QFormLayout(reportGroup);
  cmbReportDate = Named(new QComboBox, "cmbReportDate");
  // As with the priorities, the position is what ReportDate stores: 0, 1 or 2.
  for (const char* item : {"Created", "Modified", "Accessed"}) cmbReportDate->addItem(QString::fromLatin1(item));
  cmbReportDate->setToolTip(QStringLiteral("The date used for the oldest and newest reports"));
  reportForm->addRow(QStringLiteral("Date used in reports:"), cmbReportDate);
  // The upper limit is 2097151 KB, the largest whole number of kilobytes whose byte count still
  // fits in 32 signed bits.
  edDuplicatesMinSize = Named(new QSpinBox, "edDuplicatesMinSize");
  // Whole kilobytes keep the field short; 0 takes every file that is not empty.
  edDuplicatesMinSize->setRange(0, INT32_MAX / 1024);
  edDuplicatesMinSize->setSuffix(QStringLiteral(" KB"));
  edDuplicatesMinSize->setToolTip(QStringLiteral("Smaller files are left out of the duplicate files report (0 = none)"));
  reportForm->addRow(QStringLiteral("Smallest duplicate file:"), edDuplicatesMinSize);
  reportsLayout->addWidget(reportGroup);
  reportsLayout->addStretch();
  pages->addTab(reports, QStringLiteral("Reports"));
  layout->addWidget(pages);

  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = Named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "OKButton");
  Named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "CancelButton");
  // The call is virtual, so OK runs the override below, which applies the settings first.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // "List A: and B:" acts as it is clicked, whatever OK or Cancel follows.
  connect(cbListFloppy, &QCheckBox::clicked, this, [this](bool on) {
    // This hangs on clicked and not on toggled, so the setChecked in LoadSettings does not trigger
    // it. Override cursors form a stack, and this one needs the matching restore at the end.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Stored before the callback runs, so that a callback reading the settings sees the new value.
    // An empty callback is allowed.
    settings_.ListFloppy = on;
    if (listFloppyChanged_) listFloppyChanged_();
    QApplication::restoreOverrideCursor();
  });
  // Must come after both buttons are added, as it goes through the push buttons that exist at this
  // moment.
  OkTakesEnter(*this, ok);
  // Without this first load, an ApplySettings before any showing would overwrite the settings with
  // the controls' blank defaults.
  LoadSettings();
}

void TSettingsForm::showEvent(QShowEvent* event) {
  LoadSettings();
  QDialog::showEvent(event);
}

void TSettingsForm::LoadSettings() {
  // Loading happens repeatedly, so the old items go first or the columns would be listed twice.
  lbColumns->clear();
  QAbstractItemModel* model = filesList_->model();
  // A view without a model yields an empty list, and ApplySettings then leaves the columns alone.
  for (int column = 0; model && column < model->columnCount(); ++column) {
    auto* item = new QListWidgetItem(model->headerData(column, Qt::Horizontal).toString(), lbColumns);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(filesList_->isColumnHidden(column) ? Qt::Unchecked : Qt::Checked);
  }
  // A stored number beyond the list is capped at the last entry: 9 shows as Highest. Without the
  // cap the box would show no selection. ReportDate is treated the same way below.
  cmbPriority->setCurrentIndex(std::min<int>(settings_.ThreadPriority, 5));
  cbEnableLog->setChecked(settings_.EnableLog);
  cbDoNotListFiles->setChecked(settings_.DoNotListFiles);
  cbThousandsSeparator->setChecked(settings_.ThousandsSeparator);
  cbListFloppy->setChecked(settings_.ListFloppy);
  cbExportDriveInfo->setChecked(settings_.DriveInfo);
  // Negative depths appear as 0, which the label explains as unlimited, and OK then stores that 0.
  edExportDepth->setValue(std::max(0, settings_.Levels));
  cbExportFileInfo->setChecked(settings_.ExportFiles);
  cbExportOwner->setChecked(settings_.ExportOwner);
  cmbReportDate->setCurrentIndex(std::min<int>(settings_.ReportDate, 2));
  // Bytes become whole kilobytes, rounded down: 1536 shows as 1, and 1 byte as 0. The cap is
  // applied in 64 bits before the cast, so a huge stored size cannot wrap round.
  edDuplicatesMinSize->setValue(static_cast<int>(std::min<int64_t>(settings_.DuplicatesMinSize / 1024, INT32_MAX / 1024)));
}

// ListFloppy is missing here because its click handler has already stored it.
void TSettingsForm::ApplySettings() {
  settings_.ThreadPriority = static_cast<uint8_t>(cmbPriority->currentIndex());
  settings_.EnableLog = cbEnableLog->isChecked();
  // The running log is switched along with the stored option, so the change counts at once.
  TheLog().SetEnabled(settings_.EnableLog);
  settings_.DoNotListFiles = cbDoNotListFiles->isChecked();
  settings_.ThousandsSeparator = cbThousandsSeparator->isChecked();
  settings_.DriveInfo = cbExportDriveInfo->isChecked();
  settings_.Levels = edExportDepth->value();
  settings_.ExportFiles = cbExportFileInfo->isChecked();
  settings_.ExportOwner = cbExportOwner->isChecked();
  settings_.ReportDate = static_cast<uint8_t>(cmbReportDate->currentIndex());
  // 0 KB is stored as 1 byte, which leaves out empty files but no others; 4 KB becomes 4096. The
  // product is computed in 64 bits. Since loading rounds down, a stored 1536 comes back as 1024
  // after OK.
  settings_.DuplicatesMinSize = std::max<int64_t>(1, int64_t{edDuplicatesMinSize->value()} * 1024);
  // Item and column numbers agree only as long as the view's model has the columns it had when
  // LoadSettings ran.
  for (int column = 0; column < lbColumns->count(); ++column)
    filesList_->setColumnHidden(column, lbColumns->item(column)->checkState() != Qt::Checked);
}

void TSettingsForm::accept() {
  ApplySettings();
  QDialog::accept();
}
