#pragma once
// Draws treemaps on a thread of its own: the window's thread never lays out or paints a
// map. One request at a time; a newer one stops the one being drawn at its next folder,
// and so does any change of the tree (the tree's readers are stopped before an item is
// freed, moved or renamed). A finished picture comes back on the window's thread.
#include <QImage>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "views/map/TreemapPainter.h"

class TTreeReaders;

struct TMapPicture {
  QImage image;
  TMapRequest request;
  TKindShares shares{};
  int rects = 0;
};

class TMapRenderer : public QObject {
  Q_OBJECT

 public:
  explicit TMapRenderer(TTreeReaders& readers, QObject* parent = nullptr);
  ~TMapRenderer() override;  // Stop
  // Ends the drawing and the thread for good: before the tree or its readers go.
  void Stop();

  // On the window's thread. The request's root must stay in the tree until the answer or
  // a change of the tree stops the drawing.
  void Request(const TMapRequest& request);
  // Stops what is drawn or waiting; nothing more comes back for it.
  void Cancel();
  bool Busy() const;

 signals:
  void Finished(const TMapPicture& picture);
  // A change of the tree stopped the drawing: ask again once it is done.
  void Interrupted();

 private:
  void Run();

  TTreeReaders& readers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<TMapRequest> pending_;
  uint64_t ticket_ = 0;
  std::atomic<uint64_t> generation_{0};
  bool drawing_ = false;
  bool quit_ = false;
  std::thread thread_;
};
