/*
 * Finds the icon of a list row as an index into a growing icon list. The cache looks under the
 * file's extension and asks its source on a miss; the theme source answers from the item's MIME
 * type or its attributes. Theme icons are appended and found again by name, so an index handed out
 * keeps its meaning.
 */
#include "views/IconsCacheUnit.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kReparsePoint = 0x400;
}  // namespace

QString TIconsCahce::ExtensionKey(const QString& path) {
  // A path that starts with '/' is split at slashes alone, others also at a drive's colon, as in
  // C:a.txt. In /a.b/readme the last full stop lies before the last slash, so the key is empty.
  const qsizetype slash = path.startsWith(u'/') ? path.lastIndexOf(u'/') : std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u':'));
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0 || dot < slash) return QString();
  QString key = path.mid(dot);
  for (QChar& c : key)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return key;
}

int TIconsCahce::GetIconIndex(const QString& path, uint32_t attributes) {
  const bool folder = attributes & kDirectory;
  QString key;
  bool cacheable = false;
  if (!folder) {
    key = ExtensionKey(path);
    // Asked before the lookup, so that a program is not given the icon cached for its extension.
    cacheable = key != u".EXE" && !source_.IsProgram(path, attributes);
    if (cacheable) {
      auto it = cache_.find(key);
      if (it != cache_.end()) return it->second;
    }
  }
  int index;
  if (source_.IconIndexForPath(path, attributes, index)) {
    if (cacheable) cache_.emplace(key, index);
    return index;
  }
  return source_.IconIndexForAttributes(attributes);  // generic, and not cached
}

// The fallback is not part of the key: the first one given for a name decides.
int TThemeIconSource::IndexOfThemeIcon(const QString& name, const QString& fallback) {
  auto it = byName_.find(name);
  if (it != byName_.end()) return it->second;
  QIcon icon = QIcon::fromTheme(name, QIcon::fromTheme(fallback));
  if (icon.isNull()) {
    const bool folder = name == u"folder" || name == u"inode-directory";
    icon = folder ? fallbackFolder_ : name == u"inode-symlink" ? fallbackLink_ : fallbackFile_;
  }
  const int index = static_cast<int>(icons_.size());
  icons_.push_back(icon);
  byName_.emplace(name, index);
  return index;
}

bool TThemeIconSource::IconIndexForPath(const QString& path, uint32_t attributes, int& index) {
  const QFileInfo info(path);
  // exists() follows a link, so a link whose target is gone needs the second test.
  if (!info.exists() && !info.isSymLink()) return false;
  if (attributes & kDirectory) {
    index = IndexOfThemeIcon(QStringLiteral("folder"), QStringLiteral("inode-directory"));
    return true;
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
  index = IndexOfThemeIcon(type.iconName(), type.genericIconName());
  return true;
}

int TThemeIconSource::IconIndexForAttributes(uint32_t attributes) {
  if (attributes & kDirectory) return IndexOfThemeIcon(QStringLiteral("folder"), QStringLiteral("inode-directory"));
  if (attributes & kReparsePoint) return IndexOfThemeIcon(QStringLiteral("inode-symlink"), QStringLiteral("text-x-generic"));
  return IndexOfThemeIcon(QStringLiteral("text-x-generic"), QStringLiteral("unknown"));
}

bool TThemeIconSource::IsProgram(const QString& path, uint32_t attributes) {
  // A folder's execute bit means that it may be entered, so folders are ruled out first.
  if (attributes & (kDirectory | kReparsePoint)) return false;
  const QFileInfo info(path);
  return info.isExecutable();
}

QIcon TThemeIconSource::Icon(int index) const {
  return index >= 0 && index < static_cast<int>(icons_.size()) ? icons_[index] : QIcon();
}
