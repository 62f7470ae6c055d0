#pragma once
// Temporary folder trees for tests, removed at the end.
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }  // no trailing "/"
  // Writes a file of `size` bytes (parents created).
  std::string WriteFile(const std::string& relative, size_t size) const;
  std::string MakeDir(const std::string& relative) const;

 private:
  std::string path_;
};
