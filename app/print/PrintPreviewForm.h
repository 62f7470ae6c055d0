#pragma once
// "Dirtell - Print Preview": a tree view cut into pages, shown with thumbnails, zoom and
// page navigation, printed or written as PDF, multi-frame TIFF or a page file. Modal, so
// nothing can free the items its pages are painted from.
#include <QDialog>
#include <QPageLayout>
#include <QPrinter>
#include <map>

#include "app/print/PreviewPages.h"

class QLabel;
class QMenu;
class QSlider;
class QToolButton;
class QTreeView;
class QWidget;
class TPageThumbnails;
class TPageView;
struct TMainFormEnvironment;

class TPrintPreviewForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPrintPreviewForm(TMainFormEnvironment& environment, QWidget* parent = nullptr);
  ~TPrintPreviewForm() override;

  void SetView(QTreeView* view);
  // A standing note at the status bar's end (why the result stands still meanwhile).
  void ShowNote(const QString& text);
  // Builds the pages from the view: its picture cut into slices of the page rectangle.
  void PrintView(bool printHeader, bool onePageAcross);

  const TPreviewPages& Pages() const { return pages_; }
  int CurrentPage() const;
  void GoToPage(int page);
  // The page's content in thousandths of an inch, from the page setup.
  QRectF PageRect() const;
  QPageLayout PageLayout() const { return printer_.pageLayout(); }
  void SetPageLayout(const QPageLayout& layout);  // as the page setup dialog does, then rebuilds
  TPageView& Preview() const { return *preview_; }
  // TIFF resolution; 150 dpi unless the user picks another.
  void SetTiffDpi(int dpi) { tiffDpi_ = dpi; }

  bool SavePdf(const QString& path);
  bool SaveTiff(const QString& path);
  bool SavePages(const QString& path);
  bool LoadPages(const QString& path);

  static bool HasPrinter();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  enum class Busy { Ready, Creating, Printing, Loading, Saving, SavingPdf, SavingTiff };
  QToolButton* AddButton(const char* name, const QString& caption, const QString& hint, const char* icon);
  void BuildControls();
  void Rebuild();
  void SetBusy(Busy state);
  // The pages were built, loaded, moved or deleted: everything showing them follows.
  void PagesChanged(int page);
  int ValidPage(int page) const;
  void UpdatePageStatus();
  void UpdateZoomStatus();
  void CycleZoom();
  void ShowPageMenu(const QPoint& global);
  void MovePage(int from, int to);
  void DeletePage();
  void ExportPage();
  void CopyPage();
  void Print();
  void PrinterSetup();
  void PageSetup();
  void GrayscaleChanged();
  QString ChooseFile(const QString& caption, const QString& filters, const QString& extension, bool save);
  // Progress of long work in the status bar and a dialog that can cancel it.
  bool RunWithProgress(Busy state, const std::function<bool(const TPageProgress&)>& work);
  void Fail(const QString& message);

  TMainFormEnvironment& environment_;
  QTreeView* view_ = nullptr;
  QPrinter printer_{QPrinter::HighResolution};
  TPreviewPages pages_;
  TPageView* preview_ = nullptr;
  TPageThumbnails* thumbnails_ = nullptr;
  QWidget* grayPanel_ = nullptr;
  QSlider* contrast_ = nullptr;
  QSlider* brightness_ = nullptr;
  QMenu* zoomMenu_ = nullptr;
  QMenu* pageMenu_ = nullptr;
  std::map<QString, QToolButton*> buttons_;
  QLabel* panels_[7] = {};
  bool built_ = false;
  int tiffDpi_ = 150;
  Busy busy_ = Busy::Ready;
};
