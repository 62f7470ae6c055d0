#pragma once
// The "Duplicate files" report: the files below the focused folder that have the same
// content as another, found on a thread of its own while the window stays live, with its
// progress in the status bar. Candidates are taken from the result here (by size); the
// thread reads files by path only, and its answer is matched to the result again by path,
// so nothing it holds can be freed under it.
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/Duplicates.h"
#include "views/ItemListModel.h"

struct TMainContext;

class TDuplicatesSearch : public QObject {
  Q_OBJECT

 public:
  explicit TDuplicatesSearch(TMainContext& context, QObject* parent = nullptr);
  ~TDuplicatesSearch() override;  // Stop

  // Looks below the folder; an earlier search ends first.
  void Start(PFolderInfo folder);
  // Ends the search under way; nothing comes of it.
  void Stop();

 signals:
  // The groups' files, a group's together, largest waste first, each with its group;
  // what they waste is in the status bar.
  void Found(const std::vector<PFolderInfo>& rows, const std::unordered_map<PFolderInfo, TCopyMark>& marks,
             PFolderInfo folder);

 private:
  void Finish(uint64_t generation, const TDuplicateResult& result);
  void ShowProgress();

  TMainContext& context_;
  std::shared_ptr<TDuplicateProgress> progress_;
  std::thread worker_;
  std::string folderPath_;
  uint64_t generation_ = 0;
  QTimer tick_;
};
