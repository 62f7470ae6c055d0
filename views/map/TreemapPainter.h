#pragma once
// The treemap drawn into an image: every file a shaded cushion in the colour of its kind,
// folders' own areas neutral, thin frames round the folders large enough to show one.
// Runs on a worker: it only reads the tree (see core/TreeReaders.h for who may) and asks
// `cancelled` once a folder, so that a newer picture or a change of the tree stops it at
// once.
#include <QImage>
#include <QSize>
#include <functional>

#include "core/FolderInfo.h"
#include "views/map/FileKinds.h"

struct TMapRequest {
  PFolderInfo root = nullptr;
  QSize size;
  bool onDisk = true;
};

struct TMapStats {
  int rects = 0;  // rectangles drawn: files, folders' own areas and folders split
  size_t heapBytes = 0;  // what the walk held at most beside the image
};

// With no image, the layout is walked without drawing (what a benchmark times apart).
// False when cancelled; the image is then unfinished.
bool PaintMap(const TMapRequest& request, QImage* image, const std::function<bool()>& cancelled, TMapStats* stats);

// The bytes of each kind of file below `root`, for the legend. False when cancelled.
bool MapKindShares(PFolderInfo root, bool onDisk, const std::function<bool()>& cancelled, TKindShares* shares);
