/*
 * Adds a measuring command to the folder list's popup menu and runs each measurement on a worker
 * thread. Start lists the folder's files, then hands the list to the thread, which shares a TRun
 * with this object: the thread counts in done, the timer reads it for the status bar, and Stop
 * raises stop. The figures come back through PostTo to Finish, which publishes them as last_ and
 * by the Measured signal. A generation number ties each answer to the run that asked for it.
 */
#include "app/commands/SharedBlocksMeasure.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTreeView>

#include "app/MainContext.h"
#include "app/fileops/FileCommands.h"
#include "core/HandOver.h"
#include "core/Names.h"
#include "text/SizeText.h"
#include "views/FolderTreeModel.h"

TSharedBlocksMeasure::TSharedBlocksMeasure(TMainContext& context, TFileCommands& files, QObject* parent)
    : QObject(parent), context_(context), files_(files) {
  action_ = new QAction(QStringLiteral("Measure Shared Blocks"), this);
  action_->setObjectName(QStringLiteral("ftMeasureSharedBlocks"));
  action_->setToolTip(QStringLiteral("What deleting the folder frees, with the blocks its files share with other files"));
  QMenu* menu = files_.FolderListPopupMenu();
  menu->addSeparator();
  menu->addAction(action_);
  connect(action_, &QAction::triggered, this, [this] {
    const std::vector<std::string> paths = files_.GetSelectedPathsFolderTree();
    if (paths.empty()) return;
    const std::string& path = paths.front();
    Start(context_.tree.FindItemByPath(WithTrailingSeparator(path, PathStyleOf(path))));
  });
  tick_.setInterval(250);
  connect(&tick_, &QTimer::timeout, this, &TSharedBlocksMeasure::ShowProgress);
}

TSharedBlocksMeasure::~TSharedBlocksMeasure() { Stop(); }

void TSharedBlocksMeasure::Stop() {
  // A finished thread may already have posted its Finish, which joining cannot take back; the new
  // number makes that late call return at its first check.
  ++generation_;
  if (run_) run_->stop = true;
  // The thread's lambda holds this, so it must have ended before the object goes or worker_ is
  // assigned again: assigning to a joinable std::thread terminates the program.
  if (worker_.joinable()) worker_.join();
  run_.reset();
  if (tick_.isActive()) {
    tick_.stop();
    context_.layout.progressBar->setValue(0);
  }
}

void TSharedBlocksMeasure::Start(PFolderInfo folder) {
  Stop();
  if (!folder || !folder->IsFolderItem()) return;
  path_ = folder->GetFullPath();
  allocated_ = folder->AllocatedSize();
  // The files are listed here, where the tree may be read; the thread asks by path.
  std::vector<TExtentFile> files = ExtentFilesOf(context_.tree, folder);
  // A fresh TRun for each measurement, so stop begins as false and done as 0.
  run_ = std::make_shared<TRun>();
  run_->total = static_cast<int64_t>(files.size());
  const uint64_t generation = generation_;
  worker_ = std::thread([this, run = run_, files = std::move(files), generation] {
    const TExtentMeasure figures = MeasureExtents(files, run->stop, run->done);
    PostTo(this, [this, generation, figures] { Finish(generation, figures); });
  });
  context_.SetStatus(0, QStringLiteral("Measuring the shared blocks of \"%1\"...").arg(NameForView(path_)));
  tick_.start();
}

void TSharedBlocksMeasure::ShowProgress() {
  if (!run_) return;
  const int64_t done = run_->done.load();
  // 50 of 200 files give 25; a folder without files has a total of 0 and must not be divided by.
  context_.layout.progressBar->setValue(run_->total > 0 ? static_cast<int>(100 * done / run_->total) : 0);
  context_.SetStatus(0, QStringLiteral("Measuring the shared blocks of \"%1\": %2 of %3 files")
                            .arg(NameForView(path_))
                            .arg(done)
                            .arg(run_->total));
}

void TSharedBlocksMeasure::Finish(uint64_t generation, const TExtentMeasure& figures) {
  if (generation != generation_) return;  // stopped or started again since
  if (worker_.joinable()) worker_.join();
  run_.reset();
  tick_.stop();
  context_.layout.progressBar->setValue(0);
  last_ = {path_, figures, QDateTime::currentDateTime()};
  QString text = QStringLiteral("Measured at %1: deleting \"%2\" frees %3 of %4; %5 are shared with other files or names.")
                     .arg(QLocale().toString(last_.at.time(), QLocale::ShortFormat), NameForView(path_),
                          FormatSizeAuto(figures.reclaimable), FormatSizeAuto(allocated_), FormatSizeAuto(figures.shared));
  if (figures.unknown > 0)
    text += QStringLiteral(" %1 file(s) could not be asked where their blocks lie and are left out.").arg(figures.unknown);
  context_.SetStatus(0, text);
  emit Measured(last_);
}
