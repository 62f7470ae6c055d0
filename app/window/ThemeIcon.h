#pragma once
#include <QIcon>
#include <QStyle>
#include <QString>

#include "views/drives/DrivesInfo.h"

// The icon theme's icon of the first of the names it has, else the style's: the style's
// is made only then, since it decodes every size of its images at once, where a theme's
// icon is read when first drawn.
inline QIcon ThemeIcon(QStyle* style, QStyle::StandardPixmap fallback, const char* name,
                       const char* alternative = nullptr) {
  for (const char* candidate : {name, alternative}) {
    if (!candidate) continue;
    const QString text = QString::fromLatin1(candidate);
    if (QIcon::hasThemeIcon(text)) return QIcon::fromTheme(text);
  }
  return style->standardIcon(fallback);
}

// A drive's icon by its kind, wherever drives are listed.
inline QIcon DriveIcon(QStyle* style, TDriveKind kind) {
  switch (kind) {
    case TDriveKind::Network:
      return ThemeIcon(style, QStyle::SP_DriveNetIcon, "network-server");
    case TDriveKind::Removable:
      return ThemeIcon(style, QStyle::SP_DriveFDIcon, "drive-removable-media");
    default:
      return ThemeIcon(style, QStyle::SP_DriveHDIcon, "drive-harddisk");
  }
}
