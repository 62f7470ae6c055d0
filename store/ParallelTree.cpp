#include "store/ParallelTree.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Names.h"
#include "store/ExportText.h"
#include "store/TreeWriter.h"
#include "store/WaitPumping.h"

namespace {

// A large tree is formatted on several threads. The walk is cut into parts of at most
// about a 64th of the items each, and of 1,024 items at most (runs of a folder's subtrees
// and files): small parts fit the memory they are formatted into, which is used again
// for the next ones and is still in the cache when it is written out, where parts of
// megabytes grew their buffers and faulted fresh pages in. The formatting threads take
// the parts in order into memory; the window's thread writes them in the walk's order
// with what lies between (the records of the folders above them), and keeps pumping
// meanwhile. Only a few parts are ahead of the writing at any time.
class ParallelTree {
 public:
  ParallelTree(const TExportOptions& options, const TExportEnvironment& env, ByteOut& out, bool xml, int64_t items,
               int threads)
      : options_(options), env_(env), out_(out), xml_(xml), threads_(threads),
        ahead_(static_cast<size_t>(std::max(6, threads + 2))),
        chunk_(std::clamp<int64_t>(items / 64, 64, 1024)), planner_(options, env, between_, xml) {}

  static constexpr int64_t kFrom = 16384;  // fewer items are written on the caller's thread

  void Write(const TResultTree& tree) {
    for (PFolderInfo top : tree.TopLevel()) {
      planner_.StartPath(*top);
      const bool utf8 = IsValidUtf8(planner_.path), plain = PlainForCsv(planner_.path);
      if (Size(*top) > chunk_) {
        Plan(*top, 0, utf8, plain);
      } else {
        Part& part = Open(nullptr, 0, utf8, plain);
        part.subtrees.push_back(top);
        Cut();
      }
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < threads_; ++i) workers.emplace_back([this] { Work(); });
    const std::string_view between = between_.Bytes();
    size_t from = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
      Part& part = *parts_[i];
      out_.Put(between.substr(from, part.after - from));
      from = part.after;
      {
        std::unique_lock lock(mutex_);
        WaitPumping(lock, done_, [&part] { return part.done; }, env_.pump);
      }
      out_.Put(part.text.Bytes());
      MemoryOut::Storage storage = part.text.Take();
      {
        std::lock_guard lock(mutex_);
        written_ = i + 1;
        spare_.push_back(std::move(storage));
      }
      // One part written lets one more be formatted.
      room_.notify_one();
      if (env_.pump) env_.pump();
    }
    out_.Put(between.substr(from));
    // Every part was taken: the workers still waiting leave.
    room_.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

 private:
  struct Part {
    size_t after;                // it follows this much of the text between parts
    const TFolderInfo* folder;   // whose children these are; none for a whole top-level item
    int depth;                   // the children's
    std::string path;            // CSV: the folder's path (a top-level item's own)
    char separator;
    bool pathUtf8, pathPlain;
    std::vector<PFolderInfo> subtrees;
    TFolderInfo::FileRange::iterator firstFile{nullptr, 0};
    int64_t files = 0;           // a run of this many files from firstFile, after the subtrees
    int64_t size = 0;            // items in it
    MemoryOut text;
    bool done = false;
  };

  static int64_t Size(const TFolderInfo& item) { return 1 + int64_t{item.FileCount()} + item.FolderCount(); }

  Part& Open(const TFolderInfo* folder, int depth, bool pathUtf8, bool pathPlain) {
    if (!open_) {
      open_ = std::make_unique<Part>();
      open_->folder = folder;
      open_->depth = depth;
      open_->path = planner_.path;
      open_->separator = planner_.separator;
      open_->pathUtf8 = pathUtf8;
      open_->pathPlain = pathPlain;
    }
    return *open_;
  }
  // The open part ends here in the walk.
  void Cut() {
    if (!open_) return;
    open_->after = between_.Bytes().size();
    parts_.push_back(std::move(open_));
  }

  // A folder too large for one part: its record, then its children in parts. Its own
  // stack, as the writer's walk.
  void Plan(const TFolderInfo& top, int depth, bool pathUtf8, bool pathPlain) {
    struct Frame {
      const TFolderInfo* item;
      int depth;
      bool utf8, plain;
      size_t pathSize;
      TFolderInfo::SubfolderRange::iterator next;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const TFolderInfo& item, int at, bool utf8, bool plain, size_t pathSize) {
      if (!planner_.Deeper(at)) return false;
      planner_.Own(item, utf8, plain);
      stack.push_back({&item, at, utf8, plain, pathSize, item.Subfolders().begin()});
      return true;
    };
    if (!enter(top, depth, pathUtf8, pathPlain, planner_.path.size())) return;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const auto add = [&](int64_t size) -> Part& {
        if (open_ && open_->size + size > chunk_) Cut();
        Part& part = Open(frame.item, frame.depth + 1, frame.utf8, frame.plain);
        part.size += size;
        return part;
      };
      if (frame.next != TFolderInfo::SubfolderRange::iterator(nullptr)) {
        PFolderInfo sub = *frame.next;
        ++frame.next;
        if (Size(*sub) <= chunk_) {
          add(Size(*sub)).subtrees.push_back(sub);
          continue;
        }
        Cut();
        const size_t pathSize = planner_.path.size();
        bool utf8 = true, plain = true;
        planner_.ChildPath(*frame.item, *sub, frame.utf8, frame.plain, utf8, plain);
        if (!enter(*sub, frame.depth + 1, utf8, plain, pathSize)) planner_.path.resize(pathSize);
        continue;
      }
      if (options_.ExportFiles && planner_.Deeper(frame.depth + 1)) {
        const TFolderInfo::FileRange files = frame.item->Files();
        for (auto it = files.begin(); it != files.end(); ++it) {
          Part& part = add(1);
          if (part.files++ == 0) part.firstFile = it;
        }
      }
      Cut();
      planner_.Close();
      planner_.path.resize(frame.pathSize);
      stack.pop_back();
    }
  }

  void Work() {
    MemoryOut unused;
    TreeWriter writer(options_, env_, unused, xml_);
    writer.pumps = false;
    for (;;) {
      Part* part = nullptr;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return next_ >= parts_.size() || next_ < written_ + ahead_; });
        if (next_ >= parts_.size()) return;
        part = parts_[next_++].get();
        if (!spare_.empty()) {
          part->text.Adopt(std::move(spare_.back()));
          spare_.pop_back();
        }
      }
      Format(writer, *part);
      {
        std::lock_guard lock(mutex_);
        part->done = true;
      }
      done_.notify_one();  // only the writing thread waits for parts
    }
  }

  static void Format(TreeWriter& writer, Part& part) {
    writer.out = &part.text;
    writer.path = part.path;
    writer.separator = part.separator;
    if (!part.folder) return writer.Item(*part.subtrees.front(), 0, part.pathUtf8, part.pathPlain);
    const auto child = [&](const TFolderInfo& item) {
      writer.Child(*part.folder, item, [&](bool utf8, bool plain) { writer.Item(item, part.depth, utf8, plain); },
                   part.pathUtf8, part.pathPlain);
    };
    for (PFolderInfo sub : part.subtrees) child(*sub);
    auto file = part.firstFile;
    for (int64_t n = 0; n < part.files; ++n, ++file) child(**file);
  }

  const TExportOptions& options_;
  const TExportEnvironment& env_;
  ByteOut& out_;
  bool xml_;
  int threads_;
  // Parts formatted ahead of the writing: enough to keep every thread busy, few enough to
  // stay in the cache until written.
  size_t ahead_;
  int64_t chunk_;
  MemoryOut between_;
  TreeWriter planner_;
  std::unique_ptr<Part> open_;  // the part being planned
  std::vector<std::unique_ptr<Part>> parts_;
  std::mutex mutex_;
  // Two conditions, each with its own waiters: a part's end wakes the writing thread
  // alone, and a part written wakes one formatting thread. One condition for both woke
  // every thread each time, and the writing thread spent most of an export waking them.
  std::condition_variable done_;
  std::condition_variable room_;
  size_t next_ = 0;     // the next part to format
  size_t written_ = 0;  // parts written to the file
  std::vector<MemoryOut::Storage> spare_;  // of parts written, for the next ones
};

}  // namespace

void WriteTree(const TResultTree& tree, ByteOut& out, const TExportOptions& options, const TExportEnvironment& env,
               bool xml) {
  int64_t items = 0;
  for (PFolderInfo top : tree.TopLevel()) items += 1 + int64_t{top->FileCount()} + top->FolderCount();
  const int threads = env.threads > 0 ? env.threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (threads > 1 && items >= ParallelTree::kFrom && !options.ExportOwner) {
    ParallelTree(options, env, out, xml, items, threads).Write(tree);
    return;
  }
  TreeWriter writer{options, env, out, xml};
  for (PFolderInfo top : tree.TopLevel()) writer.Start(*top);
}
