#include "app/sync/FileSync.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unordered_map>

#include <QAction>
#include <QElapsedTimer>
#include <QTreeView>

#include "app/window/DetailsView.h"
#include "app/MainContext.h"
#include "app/window/Navigation.h"
#include "app/commands/ScanCommands.h"
#include "core/HandOver.h"
#include "core/Names.h"
#include "core/ScanControl.h"
#include "store/Log.h"
#include "store/Setting.h"
#include "views/drives/DrivesInfo.h"
#include "views/DetailsListModel.h"
#include "views/FolderTreeModel.h"
#include "views/reports/ReportListModel.h"

namespace {

using platform::TNotifyChange;
using namespace platform;

uint64_t Key(PFolderInfo folder) { return reinterpret_cast<uint64_t>(folder); }
PFolderInfo ItemOf(uint64_t key) { return reinterpret_cast<PFolderInfo>(key); }

std::string ChildPath(PFolderInfo folder, const std::string& name) {
  std::string path = folder->GetFullPath();
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// Volumes whose changes made elsewhere (another machine, a user-space driver) are never
// reported here.
bool ChangesUnreported(const std::string& fsType) {
  static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "davfs"};
  if (fsType.rfind("fuse", 0) == 0) return true;
  return std::any_of(std::begin(kRemote), std::end(kRemote), [&](const char* remote) { return fsType == remote; });
}

}  // namespace

TFileSync::TFileSync(TMainContext& context, TNavigation& navigation, TDetailsView& details, TScanCommands& scans,
                     bool watchScans, QObject* parent)
    : QObject(parent), context_(context), navigation_(navigation), details_(details), scans_(scans) {
  // Sizes follow writes too: a Linux file is made empty and written afterwards.
  notify_.NotifyEvents = kDefaultNotifyEvents | NotifyBit(neUpdateItem);
  // DIRTELL_NOTIFY=inotify or fanotify chooses the kernel interface (the tests and the
  // benchmark try both); by default fanotify where the process may use it.
  const QString backend = qEnvironmentVariable("DIRTELL_NOTIFY");
  if (backend == QLatin1String("inotify")) notify_.Preferred = TShellNotify::Backend::Inotify;
  if (backend == QLatin1String("fanotify")) notify_.Preferred = TShellNotify::Backend::Fanotify;
  notify_.OnNotify = [this] {
    if (!drainPosted_.exchange(true))
      PostTo(this, [this] { ProcessPending(); });
  };
  if (watchScans)
    context_.control.SetFolderOpened([this](PFolderInfo folder, const DirHandle& handle) {
      int error = 0;
      // Only the system's limit counts here: a folder that cannot be read is named as such.
      if (!notify_.Watch(handle, Key(folder), &error) && error == ENOSPC) watchFailures_.fetch_add(1);
      WatchAbove(folder);
    });
  connect(&context_.control, &TScanControl::FolderAboutToBeRemoved, this, &TFileSync::Unwatch);
  connect(&context_.control, &TScanControl::WorkerDone, this, &TFileSync::WorkerDone);
  refresh_.setSingleShot(true);
  refresh_.setInterval(100);
  connect(&refresh_, &QTimer::timeout, this, &TFileSync::Refresh);
}

// The window waits for every walk (and so every use of the hook) before its children,
// this among them, go; the scan control may be gone by then.
TFileSync::~TFileSync() { notify_.SetActive(false); }

void TFileSync::ForgetPending() {
  index_.clear();
  deferred_.clear();
  redo_.clear();
  readAgain_.clear();
  batch_.clear();
  next_ = 0;
  dropped_.clear();
}

void TFileSync::SetActive(bool on) {
  if (on == notify_.Active()) return;
  ForgetPending();
  if (!on) {
    notify_.SetActive(false);
    return;
  }
  std::string error;
  if (!notify_.SetActive(true, &error)) {
    const QString text = QStringLiteral("File system changes cannot be followed: %1").arg(NameForDisplay(error));
    TheLog().Write(text);
    context_.SetStatus(0, text);
    return;
  }
  watchFailures_ = 0;
  reportedFailures_ = 0;
  overflowed_ = false;
  bool results = false;
  for (PFolderInfo top : context_.tree.TopLevel()) {
    Watch(top);
    results = true;
  }
  if (results) {
    // What changed while nothing was followed is not caught up with: the user is told.
    const QString text = QStringLiteral(
        "Changes made while \"Sync File Sytem Changes\" was off were not followed: the results may no longer be "
        "exact. Rescan to bring them up to date.");
    TheLog().Write(text);
    context_.SetStatus(0, text);
  }
  ReportLimits();
}

void TFileSync::ResultsClearing() {
  // Every watch names an item about to be freed.
  ForgetPending();
  if (notify_.Active()) {
    notify_.SetActive(false);
    notify_.SetActive(true);
  }
}

void TFileSync::Watch(PFolderInfo top) {
  // The folders a scan root holds (the folders above a root hold items never listed).
  // Changes reported meanwhile wait: the walk holds folders a change could free.
  int count = 0;
  const THoldChanges hold(context_);
  ForEachFolder(top, [&](PFolderInfo folder) {
    if (!folder->InsideScanRoot()) return;
    int error = 0;
    if (!notify_.Watch(folder->GetFullPath(), Key(folder), &error) && error == ENOSPC) watchFailures_.fetch_add(1);
    WatchAbove(folder);
    if (++count % 1000 == 0) context_.Pump();
  });
}

void TFileSync::WatchAbove(PFolderInfo folder) {
  PFolderInfo parent = folder->Parent();
  if (!folder->IsScanRoot() || !parent || parent->InsideScanRoot()) return;
  notify_.Watch(parent->GetFullPath(), Key(parent));
}

bool TFileSync::ChosenFolderGone(PFolderInfo folder) const {
  EntryFacts facts;
  return !context_.FileSystem().StatPath(folder->GetFullPath(), facts) || !facts.IsDirectory();
}

void TFileSync::Unwatch(PFolderInfo folder) {
  index_.clear();  // it may name items about to be freed
  std::unordered_set<uint64_t> gone;
  ForEachFolder(folder, [&](PFolderInfo item) {
    gone.insert(Key(item));
    if (notify_.Active()) notify_.Unwatch(Key(item));
  });
  // Changes taken already but not applied name folders by key too.
  const auto names = [&gone](const TNotifyChange& change) {
    return gone.count(change.folder) || (change.toFolder && gone.count(change.toFolder));
  };
  deferred_.erase(std::remove_if(deferred_.begin(), deferred_.end(), names), deferred_.end());
  redo_.erase(std::remove_if(redo_.begin(), redo_.end(), names), redo_.end());
  for (size_t i = next_; i < batch_.size(); ++i)
    if (names(batch_[i])) batch_[i] = TNotifyChange{};
}

void TFileSync::ProcessPending() {
  if (context_.holdChanges > 0) {
    // Another feature is in the middle of the result: a little later.
    QTimer::singleShot(20, this, [this] { ProcessPending(); });
    return;
  }
  drainPosted_ = false;
  if (next_ >= batch_.size()) {
    // Changes that waited for a walk come first: what the kernel still holds is newer.
    std::vector<TNotifyChange> taken;
    taken.swap(redo_);
    for (TNotifyChange& change : notify_.Take()) taken.push_back(std::move(change));
    if (taken.empty()) return;
    batch_.clear();
    next_ = 0;
    // A change below a folder being walked waits for its walk; the rest is applied in order.
    for (TNotifyChange& change : taken) (WaitsForWalk(change) ? deferred_ : batch_).push_back(std::move(change));
    DropLeavingRows();
  }
  // Applied in slices of about sliceMs_: a burst never holds the window for long.
  QElapsedTimer budget;
  budget.start();
  while (next_ < batch_.size()) {
    ShellNotifyNotify(batch_[next_++]);
    if ((next_ & 63) == 0 && budget.elapsed() >= sliceMs_) break;
  }
  ReadFoldersAgain();
  if (next_ >= batch_.size()) {
    batch_.clear();
    next_ = 0;
    dropped_.clear();
    index_.clear();
    ScheduleRefresh();
    if (!notify_.Pending() && redo_.empty()) return;
  }
  if (!drainPosted_.exchange(true)) PostTo(this, [this] { ProcessPending(); });
}

void TFileSync::DropLeavingRows() {
  // The rows of every file this batch deletes or moves away go in one pass over each
  // list: the lists are searched for the names, not the folders for each name.
  std::unordered_map<PFolderInfo, std::unordered_set<std::string_view>> leaving;
  for (size_t i = next_; i < batch_.size(); ++i)
    if (batch_[i].event == neDelete || batch_[i].event == neRenameItem)
      leaving[ItemOf(batch_[i].folder)].insert(batch_[i].name);
  fillsAtDrop_ = details_.Fills();
  if (leaving.empty()) return;
  const auto gone = [&](PFolderInfo item) {
    if (item->IsFolderItem()) return false;
    auto folder = leaving.find(item->Parent());
    if (folder == leaving.end() || !folder->second.count(item->NameBytes())) return false;
    dropped_.insert(item);
    return true;
  };
  details_.DropRowsWhere(gone);
}

bool TFileSync::WaitsForWalk(const TNotifyChange& change) {
  TScanControl& control = context_.control;
  if (change.overflow || change.folder == 0 || !control.HasWorkers()) return false;
  if (control.IsInsideRunningWalk(ItemOf(change.folder))) return true;
  if (change.toFolder && control.IsInsideRunningWalk(ItemOf(change.toFolder))) return true;
  // A folder renamed or moved while a walk runs below it (one that sync or a paste
  // started) waits too; one removed stops its walks instead (RemoveFolderNode).
  if (change.event == neRenameItem || change.event == neRenameFolder)
    if (PFolderInfo child = FindChild(ItemOf(change.folder), change.name); child && !control.MayChange(child))
      return true;
  return false;
}

void TFileSync::ShellNotifyNotify(const TNotifyChange& change) {
  if (!change.overflow && change.folder == 0) return;  // purged
  if (WaitsForWalk(change)) {
    deferred_.push_back(change);
    return;
  }
  ++applied_;
  Apply(change);
}

PFolderInfo TFileSync::FindChild(PFolderInfo folder, std::string_view name) {
  if (!folder || name.empty()) return nullptr;
  // Tens of thousands of files arriving in one folder: its names are indexed once per
  // slice instead of searched for each change.
  if (folder->DirectFileCount() + folder->SubfolderCount() >= 64) {
    auto [at, fresh] = index_.try_emplace(folder);
    if (fresh) at->second = IndexChildren(folder);
    auto found = at->second.find(name);
    return found == at->second.end() ? nullptr : found->second;
  }
  for (PFolderInfo sub : folder->Subfolders())
    if (sub->NameBytes() == name) return sub;
  return folder->FindFile(name);
}

void TFileSync::Indexing(PFolderInfo folder, PFolderInfo item, bool listed) {
  auto at = index_.find(folder);
  if (at == index_.end()) return;
  if (listed) {
    at->second[item->NameBytes()] = item;
  } else if (auto entry = at->second.find(item->NameBytes()); entry != at->second.end() && entry->second == item) {
    at->second.erase(entry);
  }
}

void TFileSync::ResultEdited() { index_.clear(); }

void TFileSync::ReadAgain(PFolderInfo folder) {
  const std::string path = folder->GetFullPath();
  if (std::find(readAgain_.begin(), readAgain_.end(), path) == readAgain_.end()) readAgain_.push_back(path);
}

void TFileSync::ReadFoldersAgain() {
  // By path: a later change of the slice may have freed the folder.
  std::vector<std::string> paths;
  paths.swap(readAgain_);
  for (const std::string& path : paths) {
    PFolderInfo folder = context_.tree.FindItemByPath(WithTrailingSeparator(path, PathStyleOf(path)));
    if (folder && folder->IsFolderItem() && folder->InsideScanRoot()) context_.control.AddScanThread(path, true);
  }
}

bool TFileSync::AddFileEntry(const std::string& path, PFolderInfo folder) {
  const size_t slash = path.rfind('/');
  if (!folder || !folder->IsFolderItem() || slash == std::string::npos) return false;
  if (FindChild(folder, std::string_view(path).substr(slash + 1))) return false;
  EntryFacts facts;
  if (!context_.FileSystem().StatEntry(path, facts) || facts.IsDirectory()) return false;
  Indexing(folder, AddFoundFile(context_.tree, folder, path, facts), true);
  return true;
}

void TFileSync::RemoveChild(PFolderInfo item) {
  if (item->IsFolderItem()) {
    context_.control.RemoveFolderNode(item);  // views and watches let go first
    return;
  }
  if (details_.Fills() != fillsAtDrop_) {
    // A list was filled again since the batch's rows went (the folder reopened between
    // two slices, a report chosen, a walk's end): it may show what the rest frees.
    dropped_.clear();
    DropLeavingRows();
  }
  if (!dropped_.count(item)) details_.DropItems({item});
  dropped_.erase(item);
  if (PFolderInfo parent = item->Parent()) {
    Indexing(parent, item, false);
    context_.control.Readers().StopAll();  // no reader inside while it changes
    parent->DeleteFile(item);
  }
}

void TFileSync::Apply(const TNotifyChange& change) {
  if (change.failed) {
    const QString text = QStringLiteral(
        "File system changes are no longer followed (%1): the results are no longer exact. Rescan to bring them up "
        "to date; switching \"Sync File Sytem Changes\" off and on follows them again.")
                             .arg(NameForDisplay(notify_.Failure()));
    TheLog().Write(text);
    context_.SetStatus(0, text);
    overflowed_ = true;
    return;
  }
  if (change.overflow) {
    if (overflowed_) return;
    overflowed_ = true;
    const QString text = QStringLiteral(
        "Too many changes at once: some were missed, and the results are no longer exact. Rescan to bring them up to date.");
    TheLog().Write(text);
    context_.SetStatus(0, text);
    return;
  }
  PFolderInfo folder = ItemOf(change.folder);
  if (!folder->InsideScanRoot()) {
    // Above the chosen folders only a chosen folder's rename in its place is followed.
    if (change.event == neRenameFolder && change.toFolder == change.folder && !change.name.empty())
      if (PFolderInfo chosen = FindChild(folder, change.name); chosen && chosen->IsScanRoot() && chosen->IsFolderItem()) {
        Indexing(folder, chosen, false);
        context_.control.Readers().StopAll();  // no reader inside while it changes
        chosen->SetName(change.toName);
        Indexing(folder, chosen, true);
      }
    return;
  }
  switch (change.event) {
    case neCreate:
    case neMkDir: {
      const std::string path = ChildPath(folder, change.name);
      if (PFolderInfo child = FindChild(folder, change.name)) {
        if (!child->IsFolderItem()) Apply({neUpdateItem, change.folder, change.name});
        return;
      }
      EntryFacts facts;
      if (!context_.FileSystem().StatEntry(path, facts)) return;  // gone again
      if (facts.IsDirectory()) {
        // A new folder is walked like any scan, quietly: its watches come with the walk.
        if (TSearchThread* walk = context_.control.AddScanThread(path, true); walk && walk->Root()->Parent() == folder)
          Indexing(folder, walk->Root(), true);
      } else if (context_.settings.DoNotListFiles) {
        // Files counted without items cannot be told from a new one: one that a walk
        // already counted would count twice. The folder is read again, once a slice.
        ReadAgain(folder);
      } else {
        AddFileEntry(path, folder);
      }
      return;
    }
    case neDelete:
    case neRmDir:
      if (change.name.empty()) {
        // The watched folder itself went or moved: its parent's watch tells for all but a
        // folder the user chose (a folder walked again, or found by sync, is no such
        // folder: taken as gone, a rename would drop it).
        // A chosen folder renamed in its place was renamed through the watch above it; one
        // moved out of every watched folder, or deleted, leaves the result.
        PFolderInfo parent = folder->Parent();
        if (folder->IsScanRoot() && !(parent && parent->InsideScanRoot()) && ChosenFolderGone(folder))
          context_.control.RemoveFolderNode(folder);
        return;
      }
      if (PFolderInfo child = FindChild(folder, change.name))
        RemoveChild(child);
      else if (context_.settings.DoNotListFiles && change.event == neDelete)
        ReadAgain(folder);  // a file counted without an item
      return;
    case neRenameItem:
    case neRenameFolder: {
      PFolderInfo to = ItemOf(change.toFolder);
      PFolderInfo child = FindChild(folder, change.name);
      if (!to->InsideScanRoot()) {
        if (child)
          RemoveChild(child);
        else if (context_.settings.DoNotListFiles)
          ReadAgain(folder);
        return;
      }
      if (!child) {
        if (context_.settings.DoNotListFiles && change.event == neRenameItem) {
          // The old name may be a file counted without an item: both folders are read again.
          ReadAgain(folder);
          if (to != folder) ReadAgain(to);
          return;
        }
        Apply({change.event == neRenameFolder ? neMkDir : neCreate, change.toFolder, change.toName});
        return;
      }
      if (to == folder && change.name == change.toName) return;
      // A name taken by another item: that item was replaced.
      if (PFolderInfo replaced = FindChild(to, change.toName); replaced && replaced != child) RemoveChild(replaced);
      if (to == folder) {
        Indexing(folder, child, false);
        context_.control.Readers().StopAll();  // no reader inside while it changes
        child->SetName(change.toName);
        Indexing(folder, child, true);
        // Its facts as they are now: writes to the old name may not have been applied yet
        // (a file copied under a temporary name, then renamed into place).
        EntryFacts facts;
        if (!child->IsFolderItem() && context_.FileSystem().StatEntry(ChildPath(to, change.toName), facts) &&
            !facts.IsDirectory())
          folder->UpdateFile(child, facts);
      } else if (child->IsFolderItem()) {
        // Moved within the result: the item goes to its new parent with its totals.
        scans_.OnFolderAboutToBeRemoved(child);
        Indexing(folder, child, false);
        context_.control.Readers().StopAll();  // no reader inside while it changes
        folder->MoveSubfolder(child, to);
        if (child->Parent() == to) {
          child->SetName(change.toName);
          Indexing(to, child, true);
        } else {
          context_.control.RemoveFolderNode(child);
        }
      } else {
        RemoveChild(child);
        AddFileEntry(ChildPath(to, change.toName), to);
      }
      return;
    }
    case neUpdateItem: {
      PFolderInfo child = FindChild(folder, change.name);
      if (child && child->IsFolderItem()) return;
      if (!child) {
        // Counted without items: the folder's files are read again.
        if (context_.settings.DoNotListFiles) {
          ReadAgain(folder);
        } else {
          AddFileEntry(ChildPath(folder, change.name), folder);
        }
        return;
      }
      EntryFacts facts;
      const std::string path = ChildPath(folder, change.name);
      if (!context_.FileSystem().StatEntry(path, facts) || facts.IsDirectory()) return;
      folder->UpdateFile(child, facts);
      // The file's other names changed with it, wherever they are.
      if (facts.links > 1)
        for (const std::string& other : context_.tree.HardLinks().NamesOf(facts.device, facts.inode)) {
          if (other == path) continue;
          PFolderInfo item = context_.tree.FindItemByPath(other);
          EntryFacts now;
          // A folder a walk is still filling is read afresh by it.
          if (item && !item->IsFolderItem() && item->Parent()->InsideScanRoot() &&
              !context_.control.IsInsideRunningWalk(item->Parent()) &&
              context_.FileSystem().StatEntry(other, now) && now.inode == facts.inode && now.device == facts.device)
            item->Parent()->UpdateFile(item, now);
        }
      return;
    }
    default:
      return;
  }
}

void TFileSync::WorkerDone(TSearchThread* worker) {
  if (worker && !worker->Quiet() && notify_.Active() && context_.environment.drives.volumes) {
    const std::string root = WithTrailingSeparator(worker->RootPath(), PathStyle::Posix);
    const platform::MountedVolume* holder = nullptr;
    const std::vector<platform::MountedVolume> volumes = context_.environment.drives.volumes();
    for (const platform::MountedVolume& volume : volumes)
      if (root.rfind(volume.mountPoint, 0) == 0 && (!holder || volume.mountPoint.size() > holder->mountPoint.size()))
        holder = &volume;
    if (holder && ChangesUnreported(holder->fsType)) {
      const QString text = QStringLiteral("Changes below \"%1\" are not followed: its volume (%2) does not report "
                                          "changes made elsewhere. Rescan to bring the results up to date.")
                               .arg(NameForView(worker->RootPath()), QString::fromStdString(holder->fsType));
      TheLog().Write(text);
      context_.SetStatus(0, text);
    }
  }
  // Changes that waited for a walk now that it has ended, in their order.
  if (!deferred_.empty()) {
    for (TNotifyChange& change : deferred_) redo_.push_back(std::move(change));
    deferred_.clear();
    if (!drainPosted_.exchange(true)) PostTo(this, [this] { ProcessPending(); });
  }
  ReportLimits();
}

bool TFileSync::Idle() const {
  return !notify_.Pending() && deferred_.empty() && redo_.empty() && next_ >= batch_.size() &&
         !context_.control.HasWorkers() && !drainPosted_.load();
}

void TFileSync::ScheduleRefresh() {
  if (!refresh_.isActive()) refresh_.start();
}

void TFileSync::Refresh() {
  context_.model.Refresh();
  context_.layout.folderTree->viewport()->update();
  details_.RefreshFigures();
  emit ResultChanged();
}

void TFileSync::ReportLimits() {
  const int failures = watchFailures_.load();
  if (failures > reportedFailures_) {
    reportedFailures_ = failures;
    const QString text =
        QStringLiteral("%1 folder(s) cannot be watched (the system's limit of watches, fs.inotify.max_user_watches, "
                       "is reached): changes there are not followed. Rescan to bring the results up to date.")
            .arg(failures);
    TheLog().Write(text);
    context_.SetStatus(0, text);
  }
}
