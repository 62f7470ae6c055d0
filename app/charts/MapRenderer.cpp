/*
 * Requests wait in a single slot under a mutex; one worker thread takes them out, paints the
 * picture, adds up the kinds' shares and posts the answer back to this object. A generation
 * number, raised by each request, cancel and stop, ties the steps together: the drawing polls it
 * to give up early, and the posted answer compares it once more before a signal goes out.
 */
#include "app/charts/MapRenderer.h"

#include "core/HandOver.h"
#include "core/TreeReaders.h"

TMapRenderer::TMapRenderer(TTreeReaders& readers, QObject* parent) : QObject(parent), readers_(readers) {
  thread_ = std::thread([this] { Run(); });
}

TMapRenderer::~TMapRenderer() { Stop(); }

void TMapRenderer::Stop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    pending_.reset();
    ++generation_;
  }
  wake_.notify_all();
  // The join happens once: a later Stop, such as the destructor's after an explicit one, finds the
  // thread no longer joinable.
  if (thread_.joinable()) thread_.join();
}

void TMapRenderer::Request(const TMapRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    pending_ = request;
    // Taken with the request, not when the thread gets to it, so the reader is opened for the
    // moment of asking.
    ticket_ = readers_.Ticket();
    ++generation_;
  }
  wake_.notify_all();
}

void TMapRenderer::Cancel() {
  std::lock_guard lock(mutex_);
  pending_.reset();
  ++generation_;
}

bool TMapRenderer::Busy() const {
  std::lock_guard lock(mutex_);
  return drawing_ || pending_;
}

void TMapRenderer::Run() {
  for (;;) {
    TMapRequest request;
    uint64_t ticket = 0;
    uint64_t generation = 0;
    {
      std::unique_lock lock(mutex_);
      drawing_ = false;
      wake_.wait(lock, [this] { return quit_ || pending_; });
      if (quit_) return;
      request = *pending_;
      pending_.reset();
      ticket = ticket_;
      generation = generation_.load();
      drawing_ = true;
    }
    TMapPicture picture;
    picture.request = request;
    bool drawn = false;
    bool interrupted = false;
    {
      TTreeReaders::Reader reader(readers_, ticket);
      const auto cancelled = [&] { return reader.Stopped() || generation_.load(std::memory_order_relaxed) != generation; };
      if (!reader.Stopped()) {
        picture.image = QImage(request.size, QImage::Format_RGB32);
        TMapStats stats;
        drawn = PaintMap(request, &picture.image, cancelled, &stats) &&
                MapKindShares(request.root, request.onDisk, cancelled, &picture.shares);
        picture.rects = stats.rects;
      }
      // Only a stop by the readers counts: after a newer request or a cancel the generation
      // differs, and the drawing ends without a signal.
      interrupted = !drawn && reader.Stopped() && generation_.load() == generation;
    }
    if (drawn) {
      PostTo(this, [this, picture = std::move(picture), generation] {
        // A request made since the drawing ended wins over it.
        if (generation_.load() == generation) emit Finished(picture);
      });
    } else if (interrupted) {
      PostTo(this, [this, generation] {
        if (generation_.load() == generation) emit Interrupted();
      });
    }
  }
}
