#include "views/IconsCache.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kReparsePoint = 0x400;
}  // namespace

QString TIconsCahce::ExtensionKey(const QString& path) {
  const qsizetype slash = path.startsWith(u'/') ? path.lastIndexOf(u'/') : std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u':'));
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0 || dot < slash) return QString();
  QString key = path.mid(dot);
  for (QChar& c : key)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return key;
}

int TIconsCahce::GetIconIndex(const QString& path, uint32_t attributes) {
  // Folders and links each have an icon of their own, not their extension's.
  const bool folder = attributes & (kDirectory | kReparsePoint);
  QString key;
  bool cacheable = false;
  if (!folder) {
    key = ExtensionKey(path);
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

int TThemeIconSource::IndexOfThemeIcon(const QString& name, const QString& fallback) {
  auto it = byName_.find(name);
  if (it != byName_.end()) return it->second;
  QIcon icon = QIcon::fromTheme(name, QIcon::fromTheme(fallback));
  if (icon.isNull()) {
    const bool folder = name == u"folder" || name == u"inode-directory";
    const QStyle::StandardPixmap kind = folder                       ? QStyle::SP_DirIcon
                                        : name == u"inode-symlink" ? QStyle::SP_FileLinkIcon
                                                                   : QStyle::SP_FileIcon;
    if (standard_) icon = standard_(kind);
  }
  const int index = static_cast<int>(icons_.size());
  icons_.push_back(icon);
  byName_.emplace(name, index);
  return index;
}

// Icons come from the item's name and attributes alone: looking at the file (its
// contents, or what a link points at) would change its access time, cost a read per row,
// and give a link to a folder the folder's icon under the key of every plain file.
bool TThemeIconSource::IconIndexForPath(const QString& path, uint32_t attributes, int& index) {
  if (attributes & kDirectory) {
    index = IndexOfThemeIcon(QStringLiteral("folder"), QStringLiteral("inode-directory"));
    return true;
  }
  if (attributes & kReparsePoint) {
    index = IndexOfThemeIcon(QStringLiteral("inode-symlink"), QStringLiteral("text-x-generic"));
    return true;
  }
  const qsizetype slash = path.lastIndexOf(u'/');
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path.mid(slash + 1), QMimeDatabase::MatchExtension);
  index = IndexOfThemeIcon(type.iconName(), type.genericIconName());
  return true;
}

int TThemeIconSource::IconIndexForAttributes(uint32_t attributes) {
  if (attributes & kDirectory) return IndexOfThemeIcon(QStringLiteral("folder"), QStringLiteral("inode-directory"));
  if (attributes & kReparsePoint) return IndexOfThemeIcon(QStringLiteral("inode-symlink"), QStringLiteral("text-x-generic"));
  return IndexOfThemeIcon(QStringLiteral("text-x-generic"), QStringLiteral("unknown"));
}

// No file carries an icon of its own here: a program's icon comes from its type like any
// other file's, so the cache keeps it (and works on mounts where every file may run).
bool TThemeIconSource::IsProgram(const QString&, uint32_t) { return false; }

QIcon TThemeIconSource::Icon(int index) const {
  return index >= 0 && index < static_cast<int>(icons_.size()) ? icons_[index] : QIcon();
}
