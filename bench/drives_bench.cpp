// dirtell-drives-bench [N]
// Prints the drive table as the drive panel takes it at start (one line per volume:
// root, size, used, free in bytes, to compare with `df -B1`), then the time a table of N
// volumes takes (N volumes whose figures are read for real from "/"), and that of the
// real table.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "views/drives/DrivesInfo.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 50;
  auto start = std::chrono::steady_clock::now();
  const TDrivesInfo real = TDrivesInfo::Snapshot();
  const double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const TDriveSpace& drive : real.Drives())
    std::printf("%s size=%lld used=%lld free=%lld\n", drive.root.c_str(), static_cast<long long>(drive.total),
                static_cast<long long>(drive.used), static_cast<long long>(drive.freeAvailable));
  TDriveSource many = TDriveSource::System();
  many.volumes = [count] {
    platform::MountedVolume root;
    root.mountPoint = "/";
    return std::vector<platform::MountedVolume>(static_cast<size_t>(count), root);
  };
  start = std::chrono::steady_clock::now();
  const TDrivesInfo table = TDrivesInfo::Snapshot(many);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("volumes=%zu seconds=%.4f real_volumes=%zu real_seconds=%.4f\n", table.Drives().size(), seconds,
              real.Drives().size(), realSeconds);
  return 0;
}
