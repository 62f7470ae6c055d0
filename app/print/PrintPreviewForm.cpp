/*
 * Runs a preview dialog in which a tree view becomes printable pages that can be browsed,
 * rearranged, printed and written to files. PrintView cuts the view's picture into slices and
 * hands them to pages_, which the preview, the thumbnails and the output methods work from.
 * Building, a successful load, moves and deletions end in PagesChanged, which brings both widgets,
 * the page status and the buttons back in step. Lengthy printing and saving go through
 * RunWithProgress, bracketed by SetBusy. Controls are found by object name in buttons_, so
 * BuildControls has to run before anything that looks one up.
 */
#include "app/print/PrintPreviewForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <memory>

#include "app/MainFormEnvironment.h"
#include "app/print/PageSlicing.h"
#include "app/print/PageThumbnails.h"
#include "app/print/PageView.h"
#include "app/print/PageWriters.h"
#include "app/print/ViewPicture.h"

namespace {
// Pages saved to a page file are images of this resolution.
constexpr double kPageFileDpi = 150;
// Long work shows a dialog that can cancel it when it lasts longer than this.
constexpr int kProgressDelayMs = 500;

// Scales a rectangle in inches to the unit used for page geometry here. A Letter sheet of 8.5 by
// 11 inches becomes 8500 by 11000.
QRectF Thousandths(const QRectF& inches) {
  return {inches.x() * 1000, inches.y() * 1000, inches.width() * 1000, inches.height() * 1000};
}
}  // namespace

// The controls must exist before the first SetBusy, which writes to panels_ and looks up buttons_
// with at(), a call that throws for a missing name. No pages are built yet, so saving and printing
// start out disabled.
TPrintPreviewForm::TPrintPreviewForm(TMainFormEnvironment& environment, QWidget* parent)
    : QDialog(parent), environment_(environment) {
  setObjectName(QStringLiteral("PrintPreviewForm"));
  setWindowTitle(QStringLiteral("Dirtell - Print Preview"));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  printer_.setDocName(QStringLiteral("Dirtell Print Job"));
  // The margins are given in thousandths of an inch and converted to millimetres: 500 / 1000 *
  // 25.4 is 12.7 mm, half an inch on each side.
  printer_.setPageMargins(QMarginsF(500, 500, 500, 500) / 1000.0 * 25.4, QPageLayout::Millimeter);
  BuildControls();
  SetBusy(Busy::Ready);
}

TPrintPreviewForm::~TPrintPreviewForm() = default;

// Asks the system at each call, so the answer follows printers that are added or removed while the
// dialog is open.
bool TPrintPreviewForm::HasPrinter() { return !QPrinterInfo::availablePrinters().isEmpty(); }

// Registers the button in buttons_ under its object name. The rest of the form finds it by that
// same string, so renaming a button means changing each lookup too.
QToolButton* TPrintPreviewForm::AddButton(const char* name, const QString& caption, const QString& hint,
                                          const char* icon) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolTip(hint);
  // A theme without this icon gives an empty one; the caption drawn under it still tells the
  // buttons apart.
  button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  buttons_[button->objectName()] = button;
  return button;
}

void TPrintPreviewForm::BuildControls() {
  // Two rows, files and pages first, then viewing and moving: the captions are long and
  // one row would hide the last buttons behind its overflow arrow.
  auto* fileBar = new QToolBar(this);
  fileBar->setObjectName(QStringLiteral("ToolBar"));
  auto* viewBar = new QToolBar(this);
  viewBar->setObjectName(QStringLiteral("ViewToolBar"));
  QToolBar* toolbar = fileBar;
  // Captures the toolbar variable by reference: buttons land in whichever bar it points to at the
  // time of the call, and switching it to viewBar further down starts the second row. The slot
  // type is left open so that a checkable button can receive its new state while the others take
  // no argument.
  const auto add = [&](const char* name, const QString& caption, const QString& hint, const char* icon, auto slot) {
    QToolButton* button = AddButton(name, caption, hint, icon);
    toolbar->addWidget(button);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
  };
  add("btnOpen", QStringLiteral("Open"), QStringLiteral("Load pages from file"), "document-open", [this] {
    // An empty path means that no file was chosen, and the command then ends without a message.
    // The save commands below follow the same rule.
    const QString path = ChooseFile(QStringLiteral("Load From File"),
                                    QStringLiteral("Print Preview Files (*.ppv);;All Files (*)"), QStringLiteral("ppv"), false);
    if (!path.isEmpty()) LoadPages(path);
  });
  add("btnSave", QStringLiteral("Save"), QStringLiteral("Save pages to file"), "document-save", [this] {
    const QString path = ChooseFile(QStringLiteral("Save To File"),
                                    QStringLiteral("Print Preview Files (*.ppv);;All Files (*)"), QStringLiteral("ppv"), true);
    if (!path.isEmpty()) SavePages(path);
  });
  add("btnSavePDF", QStringLiteral("Print to PDF"), QStringLiteral("Print to PDF"), "application-pdf", [this] {
    const QString path =
        ChooseFile(QStringLiteral("Save As PDF"), QStringLiteral("PDF Files (*.pdf);;All Files (*)"), QStringLiteral("pdf"), true);
    if (!path.isEmpty()) SavePdf(path);
  });
  QToolButton* tiff = add("btnSaveTIF", QStringLiteral("TIFF"),
                          QStringLiteral("Save pages as multi-frame TIFF image (resolution from the arrow beside the button)"),
                          "image-x-generic", [this] {
                            const QString path = ChooseFile(QStringLiteral("Save As TIF"),
                                                            QStringLiteral("TIFF Files (*.tif *.tiff);;All Files (*)"),
                                                            QStringLiteral("tif"), true);
                            if (!path.isEmpty()) SaveTiff(path);
                          });
  // The group makes the four resolutions exclusive. Picking one only stores it in tiffDpi_; the
  // next SaveTiff uses it.
  auto* dpiMenu = new QMenu(tiff);
  auto* dpiGroup = new QActionGroup(dpiMenu);
  for (int dpi : {96, 150, 300, 600}) {
    QAction* action = dpiMenu->addAction(QStringLiteral("%1 dpi").arg(dpi), this, [this, dpi] { tiffDpi_ = dpi; });
    action->setCheckable(true);
    action->setChecked(dpi == tiffDpi_);
    dpiGroup->addAction(action);
  }
  tiff->setMenu(dpiMenu);
  // The arrow opens the menu, while a click on the button itself still runs its own slot. The zoom
  // button is set up the same way.
  tiff->setPopupMode(QToolButton::MenuButtonPopup);
  add("btnPrint", QStringLiteral("Print"), QStringLiteral("Print pages"), "document-print", [this] { Print(); });
  add("btnPrinterSetup", QStringLiteral("Printer Setup"), QStringLiteral("Show printer setup dialog"), "printer",
      [this] { PrinterSetup(); });
  add("btnPageSetup", QStringLiteral("Page Setup"), QStringLiteral("Show page setup dialog"), "document-page-setup",
      [this] { PageSetup(); });
  QToolButton* area = add("btnPrintableArea", QStringLiteral("Printable Area"), QStringLiteral("Show printer's printable area"),
                          "zoom-fit-best", [this](bool shown) {
                            // A copy of the layout is switched to inches so that the sheet and the
                            // printer's minimum margins share one unit before both are scaled by
                            // 1000. With margins of 0.25 inch, a Letter sheet gives a rectangle at
                            // 250, 250 of 8000 by 10500.
                            QPageLayout inches = printer_.pageLayout();
                            inches.setUnits(QPageLayout::Inch);
                            preview_->SetShowPrintableArea(
                                shown, Thousandths(inches.fullRect()).marginsRemoved(inches.minimumMargins() * 1000));
                          });
  area->setCheckable(true);
  toolbar = viewBar;
  add("btnZoomOut", QStringLiteral("Zoom Out"), QStringLiteral("Decrease zoom"), "zoom-out",
      [this] { preview_->SetZoom(preview_->Zoom() - TPageView::kZoomStep); });
  QToolButton* zoom = add("btnZoom", QStringLiteral("Zoom"), QStringLiteral("Change zoom"), "zoom-original", [this] { CycleZoom(); });
  zoomMenu_ = new QMenu(zoom);
  zoomMenu_->setObjectName(QStringLiteral("ZoomPopupMenu"));
  auto* zoomGroup = new QActionGroup(zoomMenu_);
  // Actual Size has no state of its own: it is ZoomCustom at 100 percent, which is why the slot
  // below and UpdateZoomStatus both treat that state apart.
  const std::pair<QString, TPageView::ZoomState> zooms[] = {{QStringLiteral("Actual Size"), TPageView::ZoomCustom},
                                                             {QStringLiteral("Page Width"), TPageView::ZoomPageWidth},
                                                             {QStringLiteral("Page Height"), TPageView::ZoomPageHeight},
                                                             {QStringLiteral("Whole Page"), TPageView::ZoomWholePage}};
  for (const auto& [caption, state] : zooms) {
    // The init-capture is needed because C++17 does not let a lambda capture a structured binding
    // by its plain name.
    QAction* action = zoomMenu_->addAction(caption, this, [this, state = state] {
      if (state == TPageView::ZoomCustom) preview_->SetZoom(100);
      else preview_->SetZoomState(state);
    });
    action->setCheckable(true);
    // UpdateZoomStatus reads this number back to decide which item carries the check mark.
    action->setData(int(state));
    zoomGroup->addAction(action);
  }
  zoom->setMenu(zoomMenu_);
  zoom->setPopupMode(QToolButton::MenuButtonPopup);
  add("btnZoomIn", QStringLiteral("Zoom In"), QStringLiteral("Increases zoom"), "zoom-in",
      [this] { preview_->SetZoom(preview_->Zoom() + TPageView::kZoomStep); });
  QToolButton* gray = add("btnGrayscale", QStringLiteral("Grayscale"), QStringLiteral("Toggle grayscale mode on/off"),
                          "color-management", [this] { GrayscaleChanged(); });
  gray->setCheckable(true);
  // The check state has already flipped when clicked arrives, so Rebuild reads the new choice from
  // the button.
  QToolButton* onePage = add("btnOnePage", QStringLiteral("Limit printing to one page horizontally"),
                             QStringLiteral("Limit printing to one page horizontally"), "view-paged", [this] { Rebuild(); });
  onePage->setCheckable(true);
  toolbar->addSeparator();
  add("btnFirstPage", QStringLiteral("First Page"), QStringLiteral("Go to first page"), "go-first", [this] { GoToPage(0); });
  add("btnPriorPage", QStringLiteral("Prior Page"), QStringLiteral("Go to previous page"), "go-previous",
      [this] { GoToPage(CurrentPage() - 1); });
  add("btnNextPage", QStringLiteral("Next Page"), QStringLiteral("Go to next page"), "go-next",
      [this] { GoToPage(CurrentPage() + 1); });
  add("btnLastPage", QStringLiteral("Last Page"), QStringLiteral("Go to last page"), "go-last",
      [this] { GoToPage(pages_.Count() - 1); });
  toolbar->addSeparator();
  add("btnExit", QStringLiteral("Close"), QStringLiteral("Close Preview Window"), "window-close", [this] { reject(); });

  preview_ = new TPageView(pages_, this);
  thumbnails_ = new TPageThumbnails(pages_, this);
  // Signals from both widgets come back to the form, which changes the current page or the order
  // in pages_ and then updates the two together. Neither widget is connected to the other.
  connect(thumbnails_, &TPageThumbnails::PageChosen, this, &TPrintPreviewForm::GoToPage);
  connect(thumbnails_, &TPageThumbnails::PageMoved, this, &TPrintPreviewForm::MovePage);
  connect(thumbnails_, &TPageThumbnails::ContextMenuAt, this, &TPrintPreviewForm::ShowPageMenu);
  connect(preview_, &TPageView::ContextMenuAt, this, &TPrintPreviewForm::ShowPageMenu);
  // The zoom commands only call the preview; the percentage, the check marks and the enabled state
  // of the zoom buttons follow through this signal.
  connect(preview_, &TPageView::ZoomChanged, this, &TPrintPreviewForm::UpdateZoomStatus);

  grayPanel_ = new QWidget(this);
  grayPanel_->setObjectName(QStringLiteral("GrayscaleOptionsPanel"));
  auto* grayLayout = new QHBoxLayout(grayPanel_);
  // Both sliders run from -100 to 100 with 0 as neutral, and each movement applies the new setting
  // at once through GrayscaleChanged.
  const auto slider = [&](const char* name, const QString& caption) {
    grayLayout->addWidget(new QLabel(caption, grayPanel_));
    auto* s = new QSlider(Qt::Horizontal, grayPanel_);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(-100, 100);
    s->setTickInterval(10);
    s->setTickPosition(QSlider::TicksBelow);
    connect(s, &QSlider::valueChanged, this, [this] { GrayscaleChanged(); });
    grayLayout->addWidget(s, 1);
    return s;
  };
  contrast_ = slider("Contrast", QStringLiteral("Contrast"));
  brightness_ = slider("Brightness", QStringLiteral("Brightness"));
  auto* reset = new QPushButton(QStringLiteral("Reset"), grayPanel_);
  reset->setObjectName(QStringLiteral("btnGrayReset"));
  // Setting the values is enough: a slider that really changes emits valueChanged and so refreshes
  // the pages, and one already at 0 stays quiet.
  connect(reset, &QPushButton::clicked, this, [this] {
    contrast_->setValue(0);
    brightness_->setValue(0);
  });
  grayLayout->addWidget(reset);
  // Hidden explicitly so that it does not appear along with the dialog. GrayscaleChanged shows it
  // while the Grayscale button is down.
  grayPanel_->hide();

  auto* right = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(preview_, 1);
  rightLayout->addWidget(grayPanel_);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(thumbnails_);
  splitter->addWidget(right);
  // Extra width goes to the preview side when the dialog grows; the thumbnails keep theirs.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({180, 800});

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("StatusBar"));
  status->setSizeGripEnabled(false);
  // The panels are addressed by index elsewhere: 0 page, 1 zoom, 2 paper name, 3 orientation, 4
  // unit, 5 percentage done, 6 current activity. Only the last one stretches, so it takes the
  // space that the centred ones leave.
  for (int i = 0; i < 7; ++i) {
    panels_[i] = new QLabel(status);
    panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    if (i < 6) panels_[i]->setAlignment(Qt::AlignCenter);
    panels_[i]->setMinimumWidth(i < 6 ? 90 : 200);
    status->addWidget(panels_[i], i == 6 ? 1 : 0);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(fileBar);
  layout->addWidget(viewBar);
  layout->addWidget(splitter, 1);
  layout->addWidget(status);

  pageMenu_ = new QMenu(this);
  pageMenu_->setObjectName(QStringLiteral("PagePopupMenu"));

  const auto key = [this](QKeySequence sequence, auto slot) {
    connect(new QShortcut(sequence, this), &QShortcut::activated, this, slot);
  };
  key(QKeySequence(Qt::Key_PageDown), [this] { GoToPage(CurrentPage() + 1); });
  key(QKeySequence(Qt::Key_PageUp), [this] { GoToPage(CurrentPage() - 1); });
  key(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { GoToPage(0); });
  key(QKeySequence(Qt::CTRL | Qt::Key_End), [this] { GoToPage(pages_.Count() - 1); });
  // These shortcuts go through the buttons instead of calling the methods, because click() does
  // nothing on a disabled button. Ctrl+P therefore stays without effect while there are no pages
  // or no printer.
  key(QKeySequence::ZoomIn, [this] { buttons_.at(QStringLiteral("btnZoomIn"))->click(); });
  key(QKeySequence::ZoomOut, [this] { buttons_.at(QStringLiteral("btnZoomOut"))->click(); });
  key(QKeySequence::Print, [this] { buttons_.at(QStringLiteral("btnPrint"))->click(); });
  resize(1000, 700);
  // Fills the zoom panel, check marks and hint once for the starting zoom, without waiting for a
  // ZoomChanged signal.
  UpdateZoomStatus();
}

// Only remembers the view, without taking ownership, and marks the pages as outdated. The next
// showing builds them, so calling this on a visible dialog changes nothing on screen by itself.
void TPrintPreviewForm::SetView(QTreeView* view) {
  view_ = view;
  built_ = false;
}

void TPrintPreviewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Built at the first showing only: later activations keep pages the user reordered,
  // deleted or loaded.
  if (!built_) Rebuild();
}

// The paint rectangle is the sheet less its margins as long as the printer is not in full-page
// mode. Letter with half-inch margins gives 500, 500 and a size of 7500 by 10000.
QRectF TPrintPreviewForm::PageRect() const { return Thousandths(printer_.pageLayout().paintRect(QPageLayout::Inch)); }

void TPrintPreviewForm::SetPageLayout(const QPageLayout& layout) {
  printer_.setPageLayout(layout);
  Rebuild();
}

// Starts over from the view with the header included, so page moves, deletions and loaded pages
// are not carried over. The flag is set even without a view, in which case PrintView returns at
// once.
void TPrintPreviewForm::Rebuild() {
  built_ = true;
  PrintView(true, buttons_.at(QStringLiteral("btnOnePage"))->isChecked());
}

void TPrintPreviewForm::PrintView(bool printHeader, bool onePageAcross) {
  if (!view_) return;
  SetBusy(Busy::Creating);
  const QPageLayout layout = printer_.pageLayout();
  panels_[2]->setText(layout.pageSize().name());
  panels_[3]->setText(layout.orientation() == QPageLayout::Landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"));
  panels_[4]->setText(QStringLiteral("1/1000\""));
  // Taking the picture can fetch further rows into the model, and the view would otherwise repaint
  // along the way. A return added before updates are enabled again would leave the view frozen.
  view_->setUpdatesEnabled(false);
  auto picture = std::make_shared<TViewPicture>(*view_, printHeader);
  const double ratio = TjHeightRatio(view_->font(), 1000, view_->logicalDpiY());
  const QRectF pageRect = PageRect();
  // Has to come before the build: the picture is moved into pages_ there, and this pointer is null
  // afterwards. Slices depend on the size of the area inside the margins, not on that of the
  // sheet.
  const std::vector<QRect> slices = ComputePageSlices(picture->Size(), pageRect.size(), ratio, onePageAcross);
  pages_.Build(std::move(picture), slices, Thousandths(layout.fullRect(QPageLayout::Inch)).size(), pageRect);
  view_->setUpdatesEnabled(true);
  SetBusy(Busy::Ready);
  // Goes back to the first page, since an old page number has no meaning for newly cut slices.
  PagesChanged(0);
}

// The preview holds the only record of the current page; the form keeps no copy that could drift
// from it.
int TPrintPreviewForm::CurrentPage() const { return preview_->Page(); }

// Limits a page number to the existing pages, or gives -1 when there are none. With 5 pages, 7
// becomes 4 and -1 becomes 0, so callers may pass the current page plus or minus one unchecked.
// The empty case is handled apart because std::clamp is undefined when its upper bound, here -1,
// lies below the lower one.
int TPrintPreviewForm::ValidPage(int page) const {
  return pages_.Count() == 0 ? -1 : std::clamp(page, 0, pages_.Count() - 1);
}

void TPrintPreviewForm::GoToPage(int page) {
  page = ValidPage(page);
  // Skipped for the page already shown; a caller that changed the content behind the same number
  // must call SetPage itself, as PagesChanged does.
  if (page != preview_->Page()) preview_->SetPage(page);
  thumbnails_->SetCurrent(page);
  UpdatePageStatus();
}

void TPrintPreviewForm::PagesChanged(int page) {
  // The thumbnails are renewed before GoToPage marks one of them, so the mark is set on the new
  // list.
  thumbnails_->Reset();
  preview_->SetPage(ValidPage(page));  // painted again even when its number stays
  GoToPage(page);
  SetBusy(busy_);  // what needs pages follows their count
}

void TPrintPreviewForm::ShowNote(const QString& text) {
  auto* status = findChild<QStatusBar*>(QStringLiteral("StatusBar"));
  // The label is created at the first call and found by its name afterwards, so repeated calls
  // replace the text instead of adding labels. Empty text hides it.
  auto* note = status->findChild<QLabel*>(QStringLiteral("NotePanel"));
  if (!note) {
    note = new QLabel(status);
    note->setObjectName(QStringLiteral("NotePanel"));
    status->addPermanentWidget(note);
  }
  note->setText(text);
  note->setVisible(!text.isEmpty());
}

// Page numbers count from 0 inside and from 1 on screen. Without pages the current page is -1,
// which reads "Page 0 of 0" and disables all four buttons, as neither -1 > 0 nor 0 < 0 holds.
void TPrintPreviewForm::UpdatePageStatus() {
  const int page = CurrentPage();
  panels_[0]->setText(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages_.Count()));
  buttons_.at(QStringLiteral("btnFirstPage"))->setEnabled(page > 0);
  buttons_.at(QStringLiteral("btnPriorPage"))->setEnabled(page > 0);
  buttons_.at(QStringLiteral("btnNextPage"))->setEnabled(page + 1 < pages_.Count());
  buttons_.at(QStringLiteral("btnLastPage"))->setEnabled(page + 1 < pages_.Count());
}

void TPrintPreviewForm::UpdateZoomStatus() {
  const int zoom = preview_->Zoom();
  const TPageView::ZoomState state = preview_->State();
  panels_[1]->setText(QStringLiteral("%") + QString::number(zoom));
  buttons_.at(QStringLiteral("btnZoomIn"))->setEnabled(zoom < TPageView::kMaxZoom);
  buttons_.at(QStringLiteral("btnZoomOut"))->setEnabled(zoom > TPageView::kMinZoom);
  for (QAction* action : zoomMenu_->actions()) {
    const auto item = TPageView::ZoomState(action->data().toInt());
    // At a custom zoom other than 100 percent no item is checked, since none of them describes it.
    action->setChecked(item == state && (state != TPageView::ZoomCustom || zoom == 100));
  }
  // The hint names the step the button takes next.
  QString next = QStringLiteral("Zoom to actual size");
  if (state == TPageView::ZoomCustom && zoom == 100) next = QStringLiteral("Zoom to page width");
  else if (state == TPageView::ZoomPageWidth) next = QStringLiteral("Zoom to page height");
  else if (state == TPageView::ZoomPageHeight) next = QStringLiteral("Zoom to whole page");
  buttons_.at(QStringLiteral("btnZoom"))->setToolTip(next);
}

// Steps from 100 percent to page width, page height, whole page and back to 100. Any other custom
// zoom goes to 100 first. The hints in UpdateZoomStatus describe this same order and have to
// change with it.
void TPrintPreviewForm::CycleZoom() {
  switch (preview_->State()) {
    case TPageView::ZoomCustom:
      if (preview_->Zoom() == 100) preview_->SetZoomState(TPageView::ZoomPageWidth);
      else preview_->SetZoom(100);
      break;
    case TPageView::ZoomPageWidth: preview_->SetZoomState(TPageView::ZoomPageHeight); break;
    case TPageView::ZoomPageHeight: preview_->SetZoomState(TPageView::ZoomWholePage); break;
    case TPageView::ZoomWholePage: preview_->SetZoom(100); break;
  }
}

// Sets the activity text, the cursor and the buttons for one state. Calling it again with the same
// state is harmless and is how PagesChanged refreshes the buttons after the page count changes.
void TPrintPreviewForm::SetBusy(Busy state) {
  busy_ = state;
  // Indexed by the value of Busy, so the texts must keep the order of that enum, and a new state
  // needs its entry at the same place.
  static const char* const kActivity[] = {"",
                                          "Creating pages...",
                                          "Printing pages...",
                                          "Loading pages from file...",
                                          "Saving pages to file...",
                                          "Saving pages as PDF...",
                                          "Saving pages as multi-frame TIFF..."};
  panels_[6]->setText(QString::fromLatin1(kActivity[int(state)]));
  const bool ready = state == Busy::Ready;
  const bool any = pages_.Count() > 0;
  if (ready) {
    panels_[5]->clear();
    // Override cursors form a stack. One is pushed only when none is active, so a single restore
    // is enough however many busy states came in between.
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  } else if (!QApplication::overrideCursor()) {
    QApplication::setOverrideCursor(state == Busy::Creating ? Qt::BusyCursor : Qt::WaitCursor);
  }
  buttons_.at(QStringLiteral("btnOpen"))->setEnabled(ready);
  buttons_.at(QStringLiteral("btnPageSetup"))->setEnabled(ready);
  buttons_.at(QStringLiteral("btnSave"))->setEnabled(ready && any);
  buttons_.at(QStringLiteral("btnSavePDF"))->setEnabled(ready && any);
  buttons_.at(QStringLiteral("btnSaveTIF"))->setEnabled(ready && any);
  // The printer query comes last, so it is skipped while busy or without pages.
  buttons_.at(QStringLiteral("btnPrint"))->setEnabled(ready && any && HasPrinter());
  update();
}

QString TPrintPreviewForm::ChooseFile(const QString& caption, const QString& filters, const QString& extension, bool save) {
  int filter = 0;
  QString path = environment_.chooseFile(caption, filters, save, &filter);
  // The extension is added only when saving, with the first filter chosen and no suffix typed:
  // "report" becomes "report.pdf", while "report.v2" already has the suffix "v2" and stays as it
  // is. Under All Files the name is left as typed.
  if (!path.isEmpty() && save && filter == 0 && QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + extension;
  return path;
}

void TPrintPreviewForm::Fail(const QString& message) { environment_.showMessage(message); }

// Runs the work in this thread and hands it a callback to call with the pages done and the total.
// The callback returns false once the user cancels, and the work is expected to stop then; its own
// result is passed back to the caller.
bool TPrintPreviewForm::RunWithProgress(Busy state, const std::function<bool(const TPageProgress&)>& work) {
  SetBusy(state);
  // Takes its label from panel 6, so SetBusy has to come first. The range is provisional and is
  // replaced by the total in each progress call.
  QProgressDialog dialog(panels_[6]->text(), QStringLiteral("Cancel"), 0, std::max(1, pages_.Count()), this);
  dialog.setWindowModality(Qt::WindowModal);
  // In an unattended run the delay is 2^30 milliseconds, about 12 days, which in practice keeps
  // the dialog from appearing.
  dialog.setMinimumDuration(environment_.unattended ? 1 << 30 : kProgressDelayMs);
  const QLocale locale;
  const bool ok = work([&](int done, int total) {
    // With 3 of 8 pages done this shows 37.5%, using the decimal sign of the locale. A total of 0
    // is divided as 1.
    panels_[5]->setText(locale.toString(100.0 * done / std::max(1, total), 'f', 1) + QLatin1Char('%'));
    dialog.setMaximum(total);
    // For a modal dialog setValue also processes pending events, which lets a click on Cancel
    // arrive. The test for it therefore comes after this call.
    dialog.setValue(done);
    return !dialog.wasCanceled();
  });
  SetBusy(Busy::Ready);
  return ok;
}

bool TPrintPreviewForm::SavePdf(const QString& path) {
  QString error;
  // Copied before the work starts, so all pages of the file get the same setting, the one the
  // preview shows.
  const TGrayscale gray = preview_->Grayscale();
  if (RunWithProgress(Busy::SavingPdf, [&](const TPageProgress& p) { return WritePdf(pages_, path, gray, &error, p); }))
    return true;
  Fail(error);
  return false;
}

// Works as SavePdf does, with the resolution last chosen in the menu or set by SetTiffDpi.
bool TPrintPreviewForm::SaveTiff(const QString& path) {
  QString error;
  const TGrayscale gray = preview_->Grayscale();
  if (RunWithProgress(Busy::SavingTiff,
                      [&](const TPageProgress& p) { return WriteTiff(pages_, path, tiffDpi_, gray, &error, p); }))
    return true;
  Fail(error);
  return false;
}

// No grayscale setting is passed on here, unlike for PDF and TIFF. At 150 dpi a whole Letter sheet
// comes to 1275 by 1650 pixels.
bool TPrintPreviewForm::SavePages(const QString& path) {
  QString error;
  if (RunWithProgress(Busy::Saving, [&](const TPageProgress& p) { return pages_.Save(path, kPageFileDpi, &error, p); }))
    return true;
  Fail(error);
  return false;
}

bool TPrintPreviewForm::LoadPages(const QString& path) {
  QString error;
  SetBusy(Busy::Loading);
  const bool ok = pages_.Load(path, &error);
  // Back to ready before the outcome is known, so the wait cursor is gone when a failure message
  // appears. After a failure the widgets are not refreshed.
  SetBusy(Busy::Ready);
  if (!ok) {
    Fail(error);
    return false;
  }
  PagesChanged(0);
  return true;
}

// The dialog works directly on printer_, so its choices remain for later jobs. Accepting it does
// not rebuild, unlike PrinterSetup, so the pages go out in the order the user has arranged.
void TPrintPreviewForm::Print() {
  QPrintDialog dialog(&printer_, this);
  if (environment_.runDialog(dialog) != QDialog::Accepted) return;
  const TGrayscale gray = preview_->Grayscale();
  // The sheets are painted whole: the printer's page is the paper, not its margins.
  printer_.setFullPage(true);
  RunWithProgress(Busy::Printing, [&](const TPageProgress& p) { return PaintPages(pages_, printer_, gray, p); });
  // Must be switched back: in full-page mode the paint rectangle ignores the margins, and the next
  // PageRect would return the whole sheet.
  printer_.setFullPage(false);
}

// Uses the print dialog only to change printer_, without printing. Paper and margins may differ
// afterwards, so the slices are cut again.
void TPrintPreviewForm::PrinterSetup() {
  QPrintDialog dialog(&printer_, this);
  if (environment_.runDialog(dialog) == QDialog::Accepted) Rebuild();
}

void TPrintPreviewForm::PageSetup() {
  QPageSetupDialog dialog(&printer_, this);
  if (environment_.runDialog(dialog) == QDialog::Accepted) Rebuild();
}

// Serves both the button and the sliders by reading their state afresh. The slider values travel
// along even when the mode is off, and they are still there when it is switched on again.
void TPrintPreviewForm::GrayscaleChanged() {
  const bool on = buttons_.at(QStringLiteral("btnGrayscale"))->isChecked();
  grayPanel_->setVisible(on);
  const TGrayscale gray{on, contrast_->value(), brightness_->value()};
  preview_->SetGrayscale(gray);
  thumbnails_->SetGrayscale(gray);
  thumbnails_->SetCurrent(CurrentPage());
}

void TPrintPreviewForm::MovePage(int from, int to) {
  pages_.Move(from, to);
  // The current page follows the one that was moved, so several moves in a row act on the same
  // page.
  PagesChanged(to);
}

void TPrintPreviewForm::DeletePage() {
  const int page = CurrentPage();
  pages_.Remove(page);
  // The same number now stands for the page that followed. After deleting the last of 3 pages,
  // number 2 is limited to 1; after deleting the only page it becomes -1.
  PagesChanged(page);
}

void TPrintPreviewForm::ExportPage() {
  const QString path = ChooseFile(QStringLiteral("Export page as"), QStringLiteral("PDF Files (*.pdf);;All Files (*)"),
                                  QStringLiteral("pdf"), true);
  if (path.isEmpty()) return;
  QString error;
  // One page is written directly, with an empty progress function, so this shows neither a
  // percentage nor a Cancel button. The last argument picks the current page.
  if (!WritePdf(pages_, path, preview_->Grayscale(), &error, {}, CurrentPage())) Fail(error);
}

void TPrintPreviewForm::CopyPage() {
  QApplication::clipboard()->setImage(pages_.Render(CurrentPage(), kPageFileDpi, preview_->Grayscale()));
}

// The commands act on the current page, whichever widget asked for the menu. The menu is refilled
// each time because captions, enabled states and target numbers depend on that page and on the
// count.
void TPrintPreviewForm::ShowPageMenu(const QPoint& global) {
  const int page = CurrentPage();
  if (page < 0) return;
  const int last = pages_.Count() - 1;
  pageMenu_->clear();
  const auto item = [this](const QString& caption, bool enabled, auto slot) {
    QAction* action = pageMenu_->addAction(caption, this, slot);
    action->setEnabled(enabled);
  };
  // popup() returns before a choice is made, so the slots must capture the numbers by value;
  // references to these locals would dangle by then. Moves at the ends are disabled, which keeps
  // page - 1 and page + 1 within the existing pages.
  item(QStringLiteral("Make this page the first page"), page > 0, [this, page] { MovePage(page, 0); });
  item(QStringLiteral("Move this page up"), page > 0, [this, page] { MovePage(page, page - 1); });
  item(QStringLiteral("Move this page down"), page < last, [this, page] { MovePage(page, page + 1); });
  item(QStringLiteral("Make this page the last page"), page < last, [this, page, last] { MovePage(page, last); });
  pageMenu_->addSeparator();
  item(QStringLiteral("Delete this page"), true, [this] { DeletePage(); });
  item(QStringLiteral("Export this page..."), true, [this] { ExportPage(); });
  pageMenu_->addSeparator();
  item(QStringLiteral("Copy to clipboard"), true, [this] { CopyPage(); });
  pageMenu_->popup(global);
}
