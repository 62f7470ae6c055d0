#pragma once
// An image written to a file the user named, put in place only when complete.
#include <QImage>
#include <QString>

// `format` as QImageWriter takes it ("jpg", "png"); JPEG at quality 90. False with why.
bool WriteImageFile(const QImage& image, const QString& file, const char* format, QString* error);
