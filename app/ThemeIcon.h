#pragma once
#include <QIcon>
#include <QStyle>
#include <QString>

// The icon theme's icon of the first of the names it has, else the style's: the style's
// is made only then, since making one decodes each of its sizes. Without a desktop's
// theme the theme is "hicolor", which holds programs' own icons and none of these: it is
// not asked, since each name it lacks costs a look into each of its folders (some 6 ms
// of the window's first paint for the toolbar's icons).
inline QIcon ThemeIcon(QStyle* style, QStyle::StandardPixmap fallback, const char* name,
                       const char* alternative = nullptr) {
  const QString theme = QIcon::themeName();
  if (!theme.isEmpty() && theme != QLatin1String("hicolor")) {
    for (const char* candidate : {name, alternative}) {
      if (!candidate) continue;
      const QString text = QString::fromLatin1(candidate);
      if (QIcon::hasThemeIcon(text)) return QIcon::fromTheme(text);
    }
  }
  return style->standardIcon(fallback);
}
