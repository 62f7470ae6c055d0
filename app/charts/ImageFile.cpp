#include "app/charts/ImageFile.h"

#include <QImageWriter>
#include <cstring>

#include "platform/Platform.h"

bool WriteImageFile(const QImage& image, const QString& file, const char* format, QString* error) {
  platform::TWholeFile whole(file);
  if (whole.Temp().isEmpty()) {
    if (error) *error = whole.Error();
    return false;
  }
  QImageWriter writer(whole.Temp(), format);
  if (std::strcmp(format, "jpg") == 0) writer.setQuality(90);
  if (!writer.write(image)) {
    if (error) *error = writer.errorString();
    return false;
  }
  writer.device()->close();
  QString why;
  if (whole.Commit(&why)) return true;
  if (error) *error = why;
  return false;
}
