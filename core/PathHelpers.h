#pragma once
// Path rules of the result tree. Two styles live side by side: POSIX paths ("/home/bob")
// and Windows paths ("C:\Users\Bob", "\\server\share"), the latter for results made on
// Windows. A path that starts with "/" is POSIX; any other is Windows.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Volumes;
}

enum class PathStyle : uint8_t { Windows, Posix };

constexpr PathStyle kNativePathStyle = PathStyle::Posix;

inline PathStyle PathStyleOf(std::string_view path) {
  return !path.empty() && path[0] == '/' ? PathStyle::Posix : PathStyle::Windows;
}
inline char SeparatorOf(PathStyle style) { return style == PathStyle::Posix ? '/' : '\\'; }

std::string WithTrailingSeparator(std::string_view path, PathStyle style);

// The name of an item built from a path: the last component once a trailing separator
// is removed, or the whole path when that is empty ("C:\" and "/" name themselves).
std::string NameFromPath(std::string_view path);

// The components of a scan root, each the step of the root chain:
// "C:\Users\Bob\" gives C:, Users, Bob; "\\server\share\dir\" gives \\server, share,
// dir; "/home/bob/" gives /, home, bob.
std::vector<std::string> SplitRootPath(std::string_view root);

// Runs of separators collapse; a network path keeps its leading pair (Windows).
std::string NormalizePath(std::string_view path, PathStyle style = kNativePathStyle);
// The parent with a trailing separator; false when the path is a root.
bool ParentPathOf(std::string_view path, std::string& parent, PathStyle style = kNativePathStyle);

// Made absolute against `cwd` and cleaned ("." and ".." resolved, separators
// collapsed) without resolving symbolic links. POSIX only.
std::string CleanAbsolutePath(std::string_view path, std::string_view cwd);

// The drive text of a path, the key of the cluster-size cache: "C:" for C:\Users,
// "\\server\share" for \\server\share\dir, and for a POSIX path the longest mount
// point that holds it.
std::string DriveTextOf(std::string_view path, const std::vector<std::string>& mountPoints);

// Size on disk by the NTFS policy: logical size for plain files; for sparse,
// compressed or offline files the allocation the file system reports (asked only
// then); nothing for data not held locally; under 1 KiB counts 0; rounded up to
// whole clusters (left unrounded when the cluster size is unknown).
int64_t OnDiskSizeWindows(int64_t size, uint32_t attributes, int32_t clusterSize,
                          const std::function<int64_t()>& allocationSize);

// Bytes per cluster, asked once per drive text for the whole run; a failed query is
// kept as 0.
class TClusterSizesCache {
 public:
  explicit TClusterSizesCache(platform::Volumes& volumes) : volumes_(volumes) {}
  int32_t GetClusterSize(const std::string& path);
  static TClusterSizesCache& Instance();  // over the real volumes

 private:
  platform::Volumes& volumes_;
  std::mutex mutex_;
  std::map<std::string, int32_t> sizes_;
};
