#pragma once
// The services of the operating system this build runs on. Code above the platform
// layer asks here and never names an implementation: a second one (Windows) is chosen
// in Platform.cpp alone.
#include <QString>
#include <QStringList>

#include "platform/FileSystem.h"

namespace platform {

FileSystem& DefaultFileSystem();
Volumes& DefaultVolumes();
Owners& DefaultOwners();

// Starts this program again with administrator rights and the same display. False,
// with the reason, when it could not be started (the caller keeps running then).
bool RestartElevated(const QString& program, const QStringList& arguments, QString* why);

}  // namespace platform
