#pragma once
// "-duplicates out.csv": every group of files with the same content, one row per copy.
#include <QString>

#include "core/Duplicates.h"

// Group, Size, Copies, Wasted, Path; sizes in bytes. False with the reason.
bool ExportDuplicatesCsv(const TDuplicateResult& result, const QString& fileName, QString* error);
