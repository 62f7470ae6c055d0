#pragma once
// Icons of list rows, by index into the program's own growing icon list. File icons are
// cached per extension, so that painting a list asks the icon source once per kind of
// file; folders and programs are never cached, as each may have an icon of its own.
#include <QIcon>
#include <QString>
#include <QStyle>
#include <functional>
#include <map>
#include <vector>

// Where icons come from. Indexes stay valid for the whole run.
class TIconSource {
 public:
  virtual ~TIconSource() = default;
  // The icon of the real item at the path; false when the path cannot be looked at.
  virtual bool IconIndexForPath(const QString& path, uint32_t attributes, int& index) = 0;
  // The generic icon of an item with these attributes.
  virtual int IconIndexForAttributes(uint32_t attributes) = 0;
  // A program, which carries its own icon (an ".EXE", or a file with an execute bit).
  virtual bool IsProgram(const QString& path, uint32_t attributes) = 0;
};

class TIconsCahce {
 public:
  explicit TIconsCahce(TIconSource& source) : source_(source) {}
  int GetIconIndex(const QString& path, uint32_t attributes);
  // The extension key: from the last full stop of the last path component, upper case.
  static QString ExtensionKey(const QString& path);
  size_t CachedKeys() const { return cache_.size(); }

 private:
  TIconSource& source_;
  std::map<QString, int> cache_;
};

// Icons from the desktop's icon theme by MIME type.
class TThemeIconSource final : public TIconSource {
 public:
  bool IconIndexForPath(const QString& path, uint32_t attributes, int& index) override;
  int IconIndexForAttributes(uint32_t attributes) override;
  bool IsProgram(const QString& path, uint32_t attributes) override;
  QIcon Icon(int index) const;
  // The icon of an icon-theme name, added to the list when it is new.
  int IndexOfThemeIcon(const QString& name, const QString& fallback);
  // Icons for a desktop without an icon theme: the window passes its style's, which are
  // made only when the theme lacks one (making them holds the window's first paint back).
  void SetFallbacks(std::function<QIcon(QStyle::StandardPixmap)> standard) { standard_ = std::move(standard); }

 private:
  std::function<QIcon(QStyle::StandardPixmap)> standard_;
  std::vector<QIcon> icons_;
  std::map<QString, int> byName_;
};
