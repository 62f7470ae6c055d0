/*
 * Exchanges file paths with the desktop: through file URIs on the clipboard, through GIO for
 * listing and starting applications, and through D-Bus for asking the file manager to show items.
 * Paths stay raw bytes, and FileUri and PathOfUri convert them for the clipboard and the bus, so
 * names that are not valid UTF-8 survive the trip. GIO is reached through a table of functions
 * that may be absent, in which case the application functions give up early.
 */
#include "app/fileops/DesktopServices.h"

#include <QApplication>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include "platform/Gio.h"

namespace {

// The GNOME format carries the verb and the URIs together, while KDE puts a "1" for cut beside an
// ordinary URI list.
const char* const kGnomeFiles = "x-special/gnome-copied-files";
const char* const kKdeCut = "application/x-kde-cutselection";

using platform::TGio;

// Owns the list and a reference to each application in it, and releases them on every way out of
// the function, early returns included. Pointers taken from the nodes are valid only while this
// object lives.
struct AppList {
  const TGio* gio;
  GList* list = nullptr;
  ~AppList() { gio->list_free_full(list, gio->object_unref); }
};

// The item's MIME type as the desktop names it ("inode/directory" for a folder).
QByteArray ContentType(const TGio* gio, const std::string& path) {
  GFile* file = gio->file_new_for_path(path.c_str());
  // Fails with null for, say, a path that does not exist; the type then stays empty, which
  // AppsForFile takes as "no applications".
  GFileInfo* info =
      gio->file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  QByteArray type;
  if (info) {
    // The text belongs to info, so it is copied before info is released.
    if (const char* content = gio->file_info_get_content_type(info)) type = content;
    gio->object_unref(info);
  }
  gio->object_unref(file);
  return type;
}

}  // namespace

QByteArray FileUri(const std::string& path) {
  return "file://" + QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/");
}

bool PathOfUri(const QByteArray& uri, std::string* path) {
  QByteArray rest;
  if (uri.startsWith("file:///"))
    rest = uri.mid(7);
  else if (uri.startsWith("file://localhost/"))
    rest = uri.mid(16);
  else
    return false;
  const QByteArray bytes = QByteArray::fromPercentEncoding(rest);
  // An encoded %00 would end the path early in C functions, which would then name a different
  // file.
  if (bytes.contains('\0')) return false;
  path->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

QMimeData* ItemsMimeData(const std::vector<std::string>& paths, bool cut) {
  auto* data = new QMimeData;
  // The GNOME text starts with the verb and puts a newline before each URI, so it has no trailing
  // one; the standard list ends each URI with CR LF.
  QByteArray list, gnome(cut ? "cut" : "copy");
  QStringList text;
  for (const std::string& path : paths) {
    const QByteArray uri = FileUri(path);
    list += uri + "\r\n";
    gnome += '\n' + uri;
    // The plain text is for pasting into editors and may lose undecodable bytes; the URIs keep
    // them.
    text << QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
  }
  data->setData(QStringLiteral("text/uri-list"), list);
  data->setData(QString::fromLatin1(kGnomeFiles), gnome);
  data->setData(QString::fromLatin1(kKdeCut), cut ? "1" : "0");
  data->setText(text.join(u'\n'));
  return data;
}

std::vector<std::string> ItemsOnClipboard(const QMimeData* data, bool* cut, int* foreign) {
  std::vector<std::string> paths;
  if (cut) *cut = false;
  if (foreign) *foreign = 0;
  if (!data) return paths;
  QList<QByteArray> uris;
  const QByteArray gnome = data->data(QString::fromLatin1(kGnomeFiles));
  // The GNOME format is preferred as its first line already tells cut from copy. Otherwise the URI
  // list is read, without its comment lines starting with #, and the KDE flag gives the verb.
  if (!gnome.isEmpty()) {
    uris = gnome.split('\n');
    const QByteArray verb = uris.takeFirst().trimmed();
    if (cut) *cut = verb == "cut";
  } else {
    for (const QByteArray& line : data->data(QStringLiteral("text/uri-list")).split('\n'))
      if (!line.trimmed().isEmpty() && !line.startsWith('#')) uris << line;
    if (cut) *cut = data->data(QString::fromLatin1(kKdeCut)).trimmed() == "1";
  }
  for (const QByteArray& uri : uris) {
    // Splitting at the newline leaves the CR of a CR LF ending, which trimming removes. URIs that
    // are not local files are only counted: two files and one web address give two paths and
    // foreign = 1.
    const QByteArray trimmed = uri.trimmed();
    if (trimmed.isEmpty()) continue;
    std::string path;
    if (PathOfUri(trimmed, &path))
      paths.push_back(std::move(path));
    else if (foreign)
      ++*foreign;
  }
  return paths;
}

std::vector<TDesktopApp> AppsForFile(const std::string& path) {
  std::vector<TDesktopApp> apps;
  const TGio* gio = platform::Gio();
  if (!gio) return apps;
  const QByteArray type = ContentType(gio, path);
  if (type.isEmpty()) return apps;
  // May be null when no default is set; the order of the list is then kept as it comes.
  GAppInfo* preferred = gio->app_info_get_default_for_type(type.constData(), FALSE);
  AppList all{gio, gio->app_info_get_all_for_type(type.constData())};
  for (GList* node = all.list; node; node = node->next) {
    auto* app = static_cast<GAppInfo*>(node->data);
    TDesktopApp entry;
    entry.id = QString::fromUtf8(gio->app_info_get_id(app));
    entry.name = QString::fromUtf8(gio->app_info_get_display_name(app));
    if (GIcon* icon = gio->app_info_get_icon(app)) {
      gchar* name = gio->icon_to_string(icon);
      // The name is passed to the theme lookup; an icon that has no text form leaves the entry
      // without one.
      if (name) entry.icon = QIcon::fromTheme(QString::fromUtf8(name));
      gio->free(name);
    }
    // The default application moves to the front, the others keep their order.
    if (preferred && gio->app_info_equal(app, preferred))
      apps.insert(apps.begin(), std::move(entry));
    else
      apps.push_back(std::move(entry));
  }
  if (preferred) gio->object_unref(preferred);
  return apps;
}

bool OpenWithApp(const QString& id, const std::string& path, QString* why) {
  const TGio* gio = platform::Gio();
  if (!gio) {
    if (why) *why = QString::fromLatin1(platform::kGioMissing);
    return false;
  }
  AppList all{gio, gio->app_info_get_all()};
  const QByteArray wanted = id.toUtf8();
  for (GList* node = all.list; node; node = node->next) {
    auto* app = static_cast<GAppInfo*>(node->data);
    if (wanted != gio->app_info_get_id(app)) continue;
    GFile* file = gio->file_new_for_path(path.c_str());
    // A one-element list on the stack is enough, because launching only borrows it; the file
    // itself is released below.
    GList files{file, nullptr, nullptr};
    GError* error = nullptr;
    const bool ok = gio->app_info_launch(app, &files, nullptr, &error);
    if (!ok && why) *why = QString::fromUtf8(error ? error->message : "unknown error");
    gio->clear_error(&error);
    gio->object_unref(file);
    return ok;
  }
  if (why) *why = QStringLiteral("The application \"%1\" is not installed.").arg(id);
  return false;
}

TFileManagerBus::TFileManagerBus(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

// Returns without waiting for the answer. The fallback runs at once when there is no bus,
// otherwise later and only if the call fails, so it must be callable and must not depend on the
// caller's locals.
void TFileManagerBus::Call(const QString& method, const std::vector<std::string>& paths,
                           std::function<void()> fallback) {
  if (!bus_.isConnected()) {
    fallback();
    return;
  }
  QStringList uris;
  // Percent-encoding leaves pure ASCII, so Latin-1 loses nothing.
  for (const std::string& path : paths) uris << QString::fromLatin1(FileUri(path));
  QDBusMessage message =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                     QStringLiteral("org.freedesktop.FileManager1"), method);
  // The interface's methods take the URIs and a startup ID, which is left empty.
  message << uris << QString();
  // A file manager started by the call itself may take seconds to answer: the bus's own
  // time limit is waited for, with the busy cursor, and our own window shows only when
  // none answered (two windows for one command otherwise).
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // Tied to the watcher's destruction, so the cursor is also restored when this object, its
  // parent, goes away before an answer comes.
  connect(watcher, &QObject::destroyed, [] { QApplication::restoreOverrideCursor(); });
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [fallback = std::move(fallback)](QDBusPendingCallWatcher* call) {
    // The watcher is still emitting its signal here, so it is deleted later and not at once.
    call->deleteLater();
    if (call->isError()) fallback();
  });
}
