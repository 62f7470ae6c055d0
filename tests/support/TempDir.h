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

// Points DIRTELL_DATA_DIR at a temporary folder for as long as it lives; declare it
// before any settings object, so that no test touches the real data folder.
class DataFolderOverride {
 public:
  explicit DataFolderOverride(const TempDir& dir);
  ~DataFolderOverride();
};
