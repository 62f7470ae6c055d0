/*
 * Encodes an image into a temporary file and commits it only once encoding has succeeded, passing
 * any failure's reason out through the optional error.
 */
#include "app/charts/ImageFile.h"

#include <QImageWriter>
#include <cstring>

#include "core/Names.h"
#include "platform/Platform.h"

bool WriteImageFile(const QImage& image, const QString& file, const char* format, QString* error) {
  platform::TWholeFile whole(ToNativePath(file));
  if (whole.Temp().empty()) {
    if (error) *error = NameForDisplay(whole.Error());
    return false;
  }
  QImageWriter writer(FromNativePath(whole.Temp()), format);
  // Matches exactly: "jpeg" or "JPG" would keep the writer's default quality.
  if (std::strcmp(format, "jpg") == 0) writer.setQuality(90);
  if (!writer.write(image)) {
    if (error) *error = writer.errorString();
    return false;
  }
  // The writer still holds its file open: closing flushes buffered bytes before Commit.
  writer.device()->close();
  std::string why;
  if (whole.Commit(&why)) return true;
  if (error) *error = NameForDisplay(why);
  return false;
}
