#pragma once
// What the desktop offers for files, behind small functions: the file manager's window
// and properties sheet over D-Bus (org.freedesktop.FileManager1), the clipboard formats
// the file managers read and write, and the applications that open a file's type.
#include <QByteArray>
#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QMimeData;

// The file:// URI of a path; every byte that is not a plain URI character is
// percent-encoded, so a name that is no valid UTF-8 survives the trip.
QByteArray FileUri(const std::string& path);
// The path of a local file URI ("file:///..." or "file://localhost/..."); false for any
// other scheme or host.
bool PathOfUri(const QByteArray& uri, std::string* path);

// Clipboard contents for copied or cut items: the URIs, the GNOME and KDE cut/copy
// markers and the paths as text.
QMimeData* ItemsMimeData(const std::vector<std::string>& paths, bool cut);
// The local items a clipboard holds and whether they were cut; `foreign` counts the
// entries that are no local files (left out).
std::vector<std::string> ItemsOnClipboard(const QMimeData* data, bool* cut, int* foreign = nullptr);

struct TDesktopApp {
  QString id;  // the desktop file's id
  QString name;
  QIcon icon;
};
// The applications registered for the item's type, the default first.
std::vector<TDesktopApp> AppsForFile(const std::string& path);
// Starts the application with the file as its argument (never through a shell).
bool OpenWithApp(const QString& id, const std::string& path, QString* why);

class TFileManagerBus : public QObject {
  Q_OBJECT

 public:
  explicit TFileManagerBus(QDBusConnection bus, QObject* parent = nullptr);
  // "ShowItems" or "ShowItemProperties" for the items; `fallback` runs when no file
  // manager took the call. Never waits: the window stays live, with a busy cursor.
  void Call(const QString& method, const std::vector<std::string>& paths, std::function<void()> fallback);

 private:
  QDBusConnection bus_;
};
