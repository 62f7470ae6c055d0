#pragma once
// A small XFS file system with reflink on, made in an image file and mounted through a
// loop device for as long as the object lives; unmounted and removed after. Needs root,
// loop devices and mkfs.xfs: where any is missing, `Path()` is empty and `Why()` says.
#include <cstdint>
#include <string>

#include "support/TempDir.h"

class ReflinkVolume {
 public:
  ReflinkVolume();
  ~ReflinkVolume();
  ReflinkVolume(const ReflinkVolume&) = delete;
  ReflinkVolume& operator=(const ReflinkVolume&) = delete;

  const std::string& Path() const { return mounted_ ? mount_ : empty_; }
  const std::string& Why() const { return why_; }
  // Free bytes once every deferred free is done: XFS frees a deleted file's blocks on a
  // worker of its own, and a freeze waits for all of them.
  int64_t FreeBytes() const;

 private:
  TempDir dir_;
  std::string mount_, why_, empty_;
  bool mounted_ = false;
};
