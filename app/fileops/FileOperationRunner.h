#pragma once
// Runs a file operation on a worker thread while the window stays live: a progress
// dialog with Cancel appears when the work takes longer than half a second, and the
// operation's questions (a taken name, no trash) are asked on the window's thread.
#include <QString>

#include "platform/FileOperation.h"

struct TMainContext;

// Returns when the operation has ended; its outcomes tell what was done.
void RunFileOperation(TMainContext& context, platform::TGXFileOperation& op, const QString& title);
