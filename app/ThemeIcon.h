#pragma once
#include <QIcon>
#include <QStyle>
#include <QString>

// The icon theme's icon of the first of the names it has, else the style's: the style's
// is made only then, since the first one made costs the window's first paint some 15 ms
// and a theme's lookup next to nothing.
inline QIcon ThemeIcon(QStyle* style, QStyle::StandardPixmap fallback, const char* name,
                       const char* alternative = nullptr) {
  for (const char* candidate : {name, alternative}) {
    if (!candidate) continue;
    const QString text = QString::fromLatin1(candidate);
    if (QIcon::hasThemeIcon(text)) return QIcon::fromTheme(text);
  }
  return style->standardIcon(fallback);
}
