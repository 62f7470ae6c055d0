/*
 * Lets the user pick what to scan, either checked drives or a list of folders; the two radio
 * buttons decide which of them GetLocations returns. Drive rows, their check marks and the sort
 * order live in a table model that FillDrives reloads. Folders are held twice, in folders_ and in
 * the tree widget, and the code relies on both having the same order. Checking a drive or adding a
 * folder also moves the radio buttons to that side. Start goes through accept, which closes the
 * dialog only when the chosen side holds something.
 */
#include "app/dialogs/ScanSetupForm.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/window/ThemeIcon.h"
#include "app/dialogs/AddPathsForm.h"
#include "core/Names.h"
#include "text/SizeText.h"
#include "views/PercentBar.h"

// The drive list of the dialog: a check box, the drive, its size, a used-percent bar, the
// used and the free space.
class TDriveCheckModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Replaces all rows, each unchecked, so a caller that wants to keep check marks must collect
  // them first, as FillDrives does. The sort at the end puts the new rows in the order last
  // chosen, which also means that a drive's row number need not match its place in the argument.
  void Show(std::vector<TDriveSpace> drives) {
    beginResetModel();
    rows_.clear();
    for (TDriveSpace& drive : drives) rows_.push_back({std::move(drive), false});
    endResetModel();
    sort(sortColumn_, sortOrder_);
  }
  // A valid parent is a cell, and cells of a flat table have no children: both counts must be 0
  // there or a tree view would look for nested rows.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
  const TDriveSpace& Drive(int row) const { return rows_[static_cast<size_t>(row)].drive; }
  bool Checked(int row) const { return rows_[static_cast<size_t>(row)].checked; }
  // The row must be in range; CheckDrive tests it before calling. Only the check state of column 0
  // is announced, as nothing else in the row depends on it.
  void SetChecked(int row, bool checked) {
    rows_[static_cast<size_t>(row)].checked = checked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
  }
  // Dividing by 100.0 first keeps the whole sum in floating point: 50 used of 200 is 50 / 2.0 =
  // 25. A drive that reports no size gives 0 instead of a division by zero.
  static double UsedPercent(const TDriveSpace& d) { return d.total != 0 ? d.used / (d.total / 100.0) : 0.0; }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  // Clicks on a check box in the view arrive here. Any other role or column is refused, so the
  // remaining cells stay read-only.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::CheckStateRole || index.column() != 0) return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    const TDriveSpace& d = row.drive;
    if (role == Qt::CheckStateRole && index.column() == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole) {
      switch (index.column()) {
        // A drive whose name is just its root shows it once, others as "root (name)". The
        // two-argument arg() fills both places in one pass, so a percent sign and digit inside a
        // root is not taken for a placeholder.
        case 1: return NameToText(d.root) == d.displayName ? d.displayName
                                                            : QStringLiteral("%1 (%2)").arg(NameForDisplay(d.root), d.displayName);
        case 2: return FormatDriveSize(d.total);
        case 4: return FormatDriveSize(d.used);
        case 5: return FormatDriveSize(d.freeAvailable);
        // Columns 0 and 3 end here without text: the first shows only its check box, and the third
        // is painted by UsedBarDelegate.
        default: return {};
      }
    }
    if (role == Qt::DecorationRole && index.column() == 1) return DriveIcon(QApplication::style(), d.kind);
    if (role == Qt::TextAlignmentRole && index.column() >= 2) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    // One caption for each column counted by columnCount, in the same order as the cases in
    // data(). Section 0 has no word but a drawn box, ticked or empty after allChecked_.
    static const char* const kCaptions[] = {"", "Drive", "Size", "Used %", "Used", "Free"};
    if (role == Qt::DisplayRole)
      return section == 0 ? QString(allChecked_ ? QChar(0x2611) : QChar(0x2610)) : QString::fromLatin1(kCaptions[section]);
    if (role == Qt::ToolTipRole && section == 0) return QStringLiteral("Check/uncheck items");
    return {};
  }
  // The header's box follows allChecked_, which changes only here, and not when single rows are
  // checked. With no rows the last index would be row -1, so the cell signal is skipped, while the
  // header is still told to redraw.
  void SetAllChecked(bool checked) {
    allChecked_ = checked;
    for (Row& row : rows_) row.checked = checked;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    emit headerDataChanged(Qt::Horizontal, 0, 0);
  }
  bool AllChecked() const { return allChecked_; }
  // Column 0 holds the check boxes and is no sort key, so it leaves the order alone. Other columns
  // are remembered before sorting, which lets Show repeat the sort on fresh rows.
  void sort(int column, Qt::SortOrder order) override {
    if (column < 1) return;
    sortColumn_ = column;
    sortOrder_ = order;
    // Used % sorts as Used.
    const auto less = DriveLess(column == 1   ? TDriveSortKey::Root
                                : column == 2 ? TDriveSortKey::Total
                                : column == 5 ? TDriveSortKey::FreeAvailable
                                              : TDriveSortKey::Used);
    emit layoutAboutToBeChanged();
    // Descending swaps the arguments instead of negating the result: a negated "less" would call
    // equal drives smaller than each other, which std::stable_sort does not allow. Equal drives
    // keep their present order in both directions.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
      return order == Qt::AscendingOrder ? less(a.drive, b.drive) : less(b.drive, a.drive);
    });
    emit layoutChanged();
  }
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

 private:
  // The check mark is stored beside its drive so that sorting moves the two together.
  struct Row {
    TDriveSpace drive;
    bool checked;
  };
  std::vector<Row> rows_;
  // These starting values match the sort indicator that the form's constructor sets on the header.
  int sortColumn_ = 1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  bool allChecked_ = false;
};

namespace {

// The "Used %" bar, drawn over the cell so that it shows on selected rows too.
class UsedBarDelegate : public QStyledItemDelegate {
 public:
  // The model is borrowed, not owned, and asked directly because data() does not offer the
  // percentage.
  UsedBarDelegate(TDriveCheckModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() != 3) return;
    // The view's row number is used on the model as it is, which holds only while the view shows
    // this model without a proxy in between.
    DrawPercentBar(*painter, option.rect, PercentBarColour(), TDriveCheckModel::UsedPercent(model_->Drive(index.row())),
                   option.palette);
  }

 private:
  TDriveCheckModel* model_;
};

}  // namespace

TScanSetupForm::TScanSetupForm(TDriveSource drives, TScanSetupEnvironment environment, QWidget* parent)
    : QDialog(parent), drives_(std::move(drives)), environment_(std::move(environment)) {
  setObjectName(QStringLiteral("TScanSetupForm"));
  setWindowTitle(QStringLiteral("Select Locations"));
  setMinimumSize(549, 466);
  resize(549, 466);
  // An empty runDialog falls back to a modal exec(). The other callbacks get no default, and
  // calling an empty std::function throws, so the creator must supply them.
  if (!environment_.runDialog) environment_.runDialog = [](QDialog& dialog) { return dialog.exec(); };
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical);

  auto* top = new QWidget;
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  rbDrive = new QRadioButton(QStringLiteral("Scan drives"));
  rbDrive->setObjectName(QStringLiteral("rbDrive"));
  rbDrive->setChecked(true);
  topLayout->addWidget(rbDrive);
  DriveInfoList = new QTreeView;
  DriveInfoList->setObjectName(QStringLiteral("DriveInfoList"));
  DriveInfoList->setRootIsDecorated(false);
  DriveInfoList->setUniformRowHeights(true);
  driveModel_ = new TDriveCheckModel(this);
  DriveInfoList->setModel(driveModel_);
  DriveInfoList->setItemDelegate(new UsedBarDelegate(driveModel_, DriveInfoList));
  // A tree view's header does not react to clicks by itself. Sorting is driven by the
  // sectionClicked handler below rather than by the view's own sorting, because a click on section
  // 0 has to toggle the check marks instead.
  DriveInfoList->header()->setSectionsClickable(true);
  DriveInfoList->header()->setSortIndicatorShown(true);
  DriveInfoList->header()->setSortIndicator(1, Qt::AscendingOrder);
  // Pixels for the six columns, check box first.
  const int widths[] = {28, 130, 85, 85, 85, 85};
  for (int c = 0; c < 6; ++c) DriveInfoList->setColumnWidth(c, widths[c]);
  topLayout->addWidget(DriveInfoList);
  splitter->addWidget(top);

  auto* middle = new QWidget;
  auto* middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  rbFolder = new QRadioButton(QStringLiteral("Scan folders"));
  rbFolder->setObjectName(QStringLiteral("rbFolder"));
  middleLayout->addWidget(rbFolder);
  auto* row = new QHBoxLayout;
  FolderInfoList = new QTreeWidget;
  FolderInfoList->setObjectName(QStringLiteral("FolderInfoList"));
  FolderInfoList->setHeaderLabels({QStringLiteral("Folder")});
  FolderInfoList->setRootIsDecorated(false);
  FolderInfoList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  row->addWidget(FolderInfoList);
  auto* column = new QVBoxLayout;
  // Creates a button, connects it to a member function and appends it to the column, so the order
  // of the calls below is the order on screen. It captures locals by reference and must not
  // outlive the constructor.
  const auto button = [&](const char* name, const char* caption, void (TScanSetupForm::*slot)()) {
    auto* b = new QPushButton(QString::fromLatin1(caption));
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, slot);
    column->addWidget(b);
  };
  button("btnAddPaths", "Add Paths", &TScanSetupForm::AddPaths);
  button("btnAdd", "Add Folder", &TScanSetupForm::AddFolder);
  button("btnRemove", "Remove", &TScanSetupForm::RemoveSelected);
  button("btnClear", "Clear All", &TScanSetupForm::ClearAll);
  column->addStretch();
  row->addLayout(column);
  middleLayout->addLayout(row);
  splitter->addWidget(middle);
  layout->addWidget(splitter);

  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("btnScan"));
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
  // accept is virtual, so this pointer to the base member still reaches TScanSetupForm::accept
  // with its test for an empty choice.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The radio buttons sit in different panels: each one clears the other.
  rbDrive->setAutoExclusive(false);
  rbFolder->setAutoExclusive(false);
  // Without auto-exclusion a click on a checked radio button switches it off, so the clicked one
  // is set again as well as the other cleared. setChecked does not emit clicked, so the two
  // handlers cannot set each other off.
  const auto chooseDrives = [this] {
    rbDrive->setChecked(true);
    rbFolder->setChecked(false);
  };
  const auto chooseFolders = [this] {
    rbFolder->setChecked(true);
    rbDrive->setChecked(false);
  };
  connect(rbDrive, &QRadioButton::clicked, this, chooseDrives);
  connect(rbFolder, &QRadioButton::clicked, this, chooseFolders);
  connect(DriveInfoList, &QAbstractItemView::clicked, this, chooseDrives);
  connect(DriveInfoList->header(), &QHeaderView::sectionClicked, this, [this, chooseDrives](int section) {
    chooseDrives();
    // The box in the header inverts the state of the last "all" action and returns before any
    // sorting.
    if (section == 0) {
      CheckAllDrives(!driveModel_->AllChecked());
      return;
    }
    Qt::SortOrder order = driveModel_->SortOrder();
    // Clicking the current column turns the direction round; another column takes over the present
    // direction. From Drive ascending, a click on Size gives Size ascending, and a second click
    // Size descending.
    if (section == driveModel_->SortColumn()) order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    DriveInfoList->header()->setSortIndicator(section, order);
    driveModel_->sort(section, order);
  });
  // One paste dialog serves all AddPaths calls; as a child it is destroyed with this form.
  addPaths = new TfrmAddPaths(this);
  FillDrives();
}

void TScanSetupForm::FillDrives() {
  // The dialog keeps what it held between showings: the drives still mounted stay checked.
  std::vector<std::string> checked;
  // Marks are remembered by root and not by row, since Show replaces and sorts the rows: a drive
  // checked in row 1 may come back in row 2 once another is mounted. On the constructor's call the
  // list is still empty and nothing is remembered.
  for (int row = 0; row < driveModel_->rowCount(); ++row)
    if (driveModel_->Checked(row)) checked.push_back(driveModel_->Drive(row).root);
  std::vector<TDriveSpace> drives;
  for (const IDriveInfo& drive : TcxDriveInfo(drives_).All()) drives.push_back(drive.Read());
  driveModel_->Show(std::move(drives));
  for (int row = 0; row < driveModel_->rowCount(); ++row)
    if (std::find(checked.begin(), checked.end(), driveModel_->Drive(row).root) != checked.end())
      driveModel_->SetChecked(row, true);
}

// The result can be empty when nothing is checked or added; accept keeps Start from closing the
// dialog in that state.
QStringList TScanSetupForm::GetLocations() const {
  if (!rbDrive->isChecked()) return folders_;
  QStringList locations;
  for (int row = 0; row < driveModel_->rowCount(); ++row)
    if (driveModel_->Checked(row)) locations << NameToText(driveModel_->Drive(row).root);
  return locations;
}

bool TScanSetupForm::AnyDriveChecked() const {
  for (int row = 0; row < driveModel_->rowCount(); ++row)
    if (driveModel_->Checked(row)) return true;
  return false;
}

// Leaves the radio buttons as they are, unlike CheckDrive; the header handler chooses drives
// itself before calling this.
void TScanSetupForm::CheckAllDrives(bool checked) { driveModel_->SetAllChecked(checked); }

// A row out of range checks nothing, yet the choice still moves to "Scan drives".
void TScanSetupForm::CheckDrive(int row, bool checked) {
  if (row >= 0 && row < driveModel_->rowCount()) driveModel_->SetChecked(row, checked);
  rbDrive->setChecked(true);
  rbFolder->setChecked(false);
}

// Folders are added only through here, which keeps folders_[i] and top-level item i the same
// folder; RemoveSelected depends on that. The item's constructor appends it to the tree, which
// then owns it.
void TScanSetupForm::AppendFolder(const QString& folder) {
  folders_ << folder;
  new QTreeWidgetItem(FolderInfoList, {folder});
}

void TScanSetupForm::AddFolder() {
  const QStringList chosen = environment_.promptFolders(QStringLiteral("Select Directory"));
  for (const QString& folder : chosen) AppendFolder(folder);
  // An empty answer from the chooser leaves the choice between drives and folders untouched.
  if (!chosen.isEmpty()) {
    rbFolder->setChecked(true);
    rbDrive->setChecked(false);
  }
}

void TScanSetupForm::AddPaths() {
  if (environment_.runDialog(*addPaths) != QDialog::Accepted) return;
  const QString text = addPaths->memoFolders->toPlainText();
  if (text.trimmed().isEmpty()) return;
  // The pasted paths go into a copy first, and only its tail is passed to AppendFolder so that the
  // tree gets the same entries. With 2 folders before and 5 after, indexes 2, 3 and 4 are added.
  // This relies on AddPastedPaths appending at the end; the start index is read once, before
  // folders_ grows.
  QStringList folders = folders_;
  const QString warning = AddPastedPaths(folders, text);
  for (qsizetype i = folders_.size(); i < folders.size(); ++i) AppendFolder(folders[i]);
  if (!warning.isEmpty()) environment_.showMessage(warning);
  // The whole list is tested, not just the new part: a paste that added nothing still switches to
  // folders if some were there before.
  if (!folders_.isEmpty()) {
    rbFolder->setChecked(true);
    rbDrive->setChecked(false);
  }
}

void TScanSetupForm::RemoveSelected() {
  const QList<QTreeWidgetItem*> selected = FolderInfoList->selectedItems();
  if (selected.isEmpty()) {
    environment_.showMessage(QStringLiteral("Please select an item to remove it!"));
    return;
  }
  if (!environment_.confirm(QStringLiteral("The selected items will be removed!\n\rDo you want to continue?"))) return;
  std::vector<int> rows;
  // Row numbers are taken while all the items still exist, as each removal below shifts the ones
  // after it.
  for (QTreeWidgetItem* item : selected) rows.push_back(FolderInfoList->indexOfTopLevelItem(item));
  // Sorting through reverse iterators puts the highest row first. Removing rows 1 and 3 of four
  // then takes 3 before 1; the other way round, row 3 would no longer exist at the second step.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) {
    // takeTopLevelItem hands the item over to the caller, so it has to be deleted here. The same
    // row leaves folders_ in the same step to keep both lists aligned.
    delete FolderInfoList->takeTopLevelItem(row);
    folders_.removeAt(row);
  }
}

void TScanSetupForm::ClearAll() {
  if (!environment_.confirm(QStringLiteral("The folders list will be cleared!\n\rDo you want to continue?"))) return;
  // The tree deletes its own items; folders_ must be emptied with it or GetLocations would still
  // return the old folders.
  FolderInfoList->clear();
  folders_.clear();
}

void TScanSetupForm::accept() {
  // Nothing chosen is no scan to start: say what is missing and stay open.
  if (rbDrive->isChecked() ? !AnyDriveChecked() : !HasFolders()) {
    environment_.showMessage(rbDrive->isChecked() ? QStringLiteral("Check the drives to scan, or choose \"Scan folders\".")
                                                  : QStringLiteral("Add the folders to scan, or choose \"Scan drives\"."));
    return;
  }
  QDialog::accept();
}
