#pragma once
// The report menu behind the "Report Type" button: which list the details area shows,
// the folder's contents or one of the reports, with exactly one entry checked (and the
// submenu entry of a checked entry inside "Oldest", "Newest" or "Empty").
#include <QObject>
#include <vector>

class QAction;
class QMenu;
struct TMainContext;

class TReportMenu : public QObject {
  Q_OBJECT

 public:
  explicit TReportMenu(TMainContext& context, QObject* parent = nullptr);

  // kFolderContents, an item report code (0 to kLastItemReport), kLongPathsReport or kChangesReport.
  int Code() const { return code_; }
  // As a click on the entry of that code: the check marks, the button's caption, then
  // Chosen.
  void Choose(int code);
  QMenu* Menu() const { return menu_; }
  QAction* Entry(int code) const;
  // The button caption of a code ("Largest files", "Longest Paths"...).
  static QString Caption(int code);

 signals:
  void Chosen(int code);

 private:
  void CheckReportType(QAction* clicked);

  TMainContext& context_;
  QMenu* menu_ = nullptr;
  std::vector<std::pair<int, QAction*>> entries_;
  std::vector<QAction*> submenus_;  // "Oldest", "Newest", "Empty"
  int code_ = -1;
};
