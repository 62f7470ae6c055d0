/*
 * Builds the report popup from one table and turns a click into a report code. The constructor
 * makes a checkable action for each row and hangs the menu on the layout's report button, which
 * must therefore exist already. A click goes to Choose, which stores the code, moves the check
 * marks, renames the button and then emits Chosen; code that calls Choose directly takes the same
 * path.
 */
#include "app/window/ReportMenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>
#include <iterator>

#include "app/MainContext.h"
#include "views/reports/ReportBuilder.h"

namespace {

using A = TMainAction;

struct EntryInfo {
  const char* name;
  const char* caption;  // in the menu
  int code;
  // Stands alone on the button, so an entry named just "Files" inside a submenu becomes "Oldest
  // files" here.
  const char* buttonCaption;
  int submenu;  // -1 top level, else 0 "Oldest", 1 "Newest", 2 "Empty"
};

// The order of the rows matters: it is the order within each menu, the first four rows pair up
// with actionOf in the constructor, and entries_ is filled in step so that CheckReportType can use
// one index for both.
const EntryInfo kEntries[] = {
    {"mnRepFilesAndFolders", "Files and folders", kFolderContents, "Files and folders", -1},
    {"mnRepLargestFiles", "Largest files", kLargestFilesReport, "Largest files", -1},
    {"mnRepLargestFolders", "Largest folders", kLargestFoldersReport, "Largest folders", -1},
    {"mnRepLargestFilesAndFolders", "Largest files and folders", kLargestFilesAndFoldersReport,
     "Largest files and folders", -1},
    {"mnRepOldestFiles", "Files", kOldestFilesReport, "Oldest files", 0},
    {"mnRepOldestFolders", "Folders", kOldestFoldersReport, "Oldest folders", 0},
    {"mnRepOldestFilesAndFolders", "Files and folders", kOldestFilesAndFoldersReport, "Oldest files and folders", 0},
    {"mnRepNewestFiles", "Files", kNewestFilesReport, "Newest files", 1},
    {"mnRepNewestFolders", "Folders", kNewestFoldersReport, "Newest folders", 1},
    {"mnRepNewestFilesAndFolders", "Files and folders", kNewestFilesAndFoldersReport, "Newest files and folders", 1},
    {"mnRepFoldersZeroSize", "Folders (zero size)", kZeroSizeFoldersReport, "Empty folders (zero size)", 2},
    {"mnRepFoldersNoFile", "Folders (zero items)", kFoldersWithoutItemsReport, "Empty folders (zero items)", 2},
    {"mnRepFilesZeroSize", "Files (zero size)", kZeroSizeFilesReport, "Files (zero size)", 2},
    {"mnRepLongPaths", "Longest Paths", kLongPathsReport, "Longest Paths", -1},
    {"mnRepChanges", "Changes", kChangesReport, "Changes", -1},
    {"mnRepDuplicates", "Duplicate files", kDuplicatesReport, "Duplicate files", -1},
    {"mnRepReclaimable", "Largest reclaimable folders", kReclaimableReport, "Largest reclaimable folders", -1},
};

const char* const kSubmenus[] = {"Oldest", "Newest", "Empty"};

}  // namespace

// An unknown code gives an empty string.
QString TReportMenu::Caption(int code) {
  for (const EntryInfo& entry : kEntries)
    if (entry.code == code) return QString::fromLatin1(entry.buttonCaption);
  return {};
}

TReportMenu::TReportMenu(TMainContext& context, QObject* parent) : QObject(parent), context_(context) {
  menu_ = new QMenu(&context_.window);
  menu_->setObjectName(QStringLiteral("mnReportTypePopup"));
  menu_->setSeparatorsCollapsible(false);
  // The first four entries carry the captions of their actions.
  const A actionOf[] = {A::actRepFilesAndFolders, A::actRepLargestFiles, A::actRepLargestFolders,
                        A::actRepLargestFilesAndFolders};
  QMenu* submenus[3] = {};
  for (int i = 0; i < 3; ++i) {
    submenus[i] = new QMenu(QString::fromLatin1(kSubmenus[i]), menu_);
    // The submenu's own action is made checkable so that the closed menu shows which submenu holds
    // the current report. submenus_ keeps the order of kSubmenus, which the submenu numbers in the
    // table index.
    QAction* item = submenus[i]->menuAction();
    item->setCheckable(true);
    submenus_.push_back(item);
  }
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const EntryInfo& entry = kEntries[i];
    const QString caption =
        i < 4 ? context_.Action(actionOf[i])->text() : QString::fromLatin1(entry.caption);
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(entry.name));
    action->setCheckable(true);
    entries_.emplace_back(entry.code, action);
    // triggered comes from a user's click but not from setChecked, so moving the check marks never
    // leads back into Choose.
    connect(action, &QAction::triggered, this, [this, code = entry.code] { Choose(code); });
    // The submenus are attached only on reaching this row, which places them with a separator just
    // above "Longest Paths". The rows before it have already filled them.
    if (entry.code == kLongPathsReport) {
      for (QMenu* submenu : submenus) menu_->addMenu(submenu);
      menu_->addSeparator();
    }
    if (entry.submenu >= 0)
      submenus[entry.submenu]->addAction(action);
    else
      menu_->addAction(action);
    if (entry.code == kFolderContents || entry.code == kLargestFilesAndFoldersReport) menu_->addSeparator();
  }
  context_.layout.reportButton->setMenu(menu_);
  // Only the check mark is set at the start: code_ keeps its initial value and Chosen is not
  // emitted until the first Choose.
  CheckReportType(Entry(kFolderContents));
}

QAction* TReportMenu::Entry(int code) const {
  for (const auto& [entryCode, action] : entries_)
    if (entryCode == code) return action;
  return nullptr;
}

// Sets every mark anew instead of toggling, because a click on the checked entry has just
// unchecked it. For "Newest folders", row 8 has submenu 1, so "Newest" is checked while "Oldest"
// and "Empty" are cleared; a top-level entry has -1 and clears all three.
void TReportMenu::CheckReportType(QAction* clicked) {
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i].second->setChecked(entries_[i].second == clicked);
  for (int s = 0; s < 3; ++s) {
    bool any = false;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (kEntries[i].submenu == s && entries_[i].second == clicked) any = true;
    submenus_[static_cast<size_t>(s)]->setChecked(any);
  }
}

void TReportMenu::Choose(int code) {
  QAction* entry = Entry(code);
  // A code without an entry changes nothing and emits nothing.
  if (!entry) return;
  // Stored before Chosen goes out, so a receiver that asks Code() gets the new report.
  code_ = code;
  CheckReportType(entry);
  context_.layout.reportButton->setText(Caption(code));
  emit Chosen(code);
}
