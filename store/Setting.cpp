/*
 * Keeps the program's options, window placement and list headers between runs in two files of the
 * data folder: an ini file and a binary file of header states. Load and Save pass values between
 * the ini file, the TSetting fields and the window behind TSettingsTarget, so a key added to one
 * belongs in the other with the same section and name. The placement functions turn the window
 * rectangle into four keys and back, and the encode and decode pair does the same for the header
 * blocks. TMessageDlgStore separately remembers a dialog's answer in an ini file that its owner
 * names.
 */
#include "store/Setting.h"

#include <algorithm>
#include <climits>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/Names.h"
#include "platform/IniFile.h"

namespace {

constexpr std::string_view kGui = "GUI";
constexpr std::string_view kMain = "Main";
constexpr std::string_view kCharts = "Charts";
constexpr std::string_view kExport = "Export";
constexpr std::string_view kReports = "Reports";
constexpr std::string_view kMainForm = "MainForm";
// The default that marks a key as absent when the placement is read.
constexpr int kMissing = -100000;
// Stored as Top in place of a coordinate when the window is maximized.
constexpr int kMaximizedTop = -999;
constexpr quint32 kBlockMagic = 0x53485444;  // "DTHS"

// File names are appended directly to the result. An empty path would become "/", the root, so
// DataFolderPath tests for empty first.
QString WithSlash(QString path) {
  if (!path.endsWith(u'/')) path += u'/';
  return path;
}

}  // namespace

// The override names the data folder itself, with no subfolder added; the configuration folder
// gets the program's own subfolder. A variable set to nothing counts as unset.
QString TSetting::DataFolderPath() {
  const QByteArray overridden = qgetenv("DIRTELL_DATA_DIR");
  if (!overridden.isEmpty()) return WithSlash(QFile::decodeName(overridden));
  QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
  return WithSlash(config) + QStringLiteral("Brakvell/Dirtell/");
}

TSetting::TSetting() {
  // Qt knows the program's folder only once an application object exists; without one the field
  // stays empty rather than becoming "/".
  ProgramFolder = QCoreApplication::instance() ? WithSlash(QCoreApplication::applicationDirPath()) : QString();
  DataFolder = DataFolderPath();
  // Creates missing parent folders too, which opening a file for writing would not do.
  QDir().mkpath(DataFolder);
  ChartFolder = DataFolder + QStringLiteral("chart/");
  LogFilePath = DataFolder + QStringLiteral("DirtellLog.txt");
  SettingsFilePath = DataFolder + QStringLiteral("settings.dat");
  ListSettingsFilePath = DataFolder + QStringLiteral("lvsettings.dat");
}

// Without a settings file the window is centred and the load still runs on, each read giving its
// default.
void TSetting::Load(TSettingsTarget& window) {
  FirstRun = false;
  if (!QFile::exists(SettingsFilePath)) {
    window.SetWindowRect(CenterOnScreen(window.WindowRect(), window.Screens().primaryScreen));
    FirstRun = true;
  }
  const platform::IniFile ini(ToNativePath(SettingsFilePath));
  window.SetUnitMode(static_cast<uint8_t>(ini.ReadInteger(kGui, "UnitType", 5)));
  window.SetSizeOnDisk(ini.ReadBool(kGui, "SizeOnDisk", true));
  EnableLog = ini.ReadBool(kMain, "EnableLog", true);
  DoNotListFiles = ini.ReadBool(kMain, "DoNotListFiles", false);
  ThousandsSeparator = ini.ReadBool(kMain, "ThousandsSeparator", true);
  ListFloppy = ini.ReadBool(kMain, "ListFloppy", false);
  ThreadPriority = static_cast<uint8_t>(ini.ReadInteger(kMain, "ThreadPriority", 3));
  window.SetChartType(ini.ReadInteger(kCharts, "Type", 0));
  window.SetChartAnimate(ini.ReadBool(kCharts, "Animate", true));
  window.SetViewDriveInfo(ini.ReadBool(kGui, "ViewDriveInfo", true));
  window.SetViewChart(ini.ReadBool(kGui, "ViewChart", true));
  window.SetViewLargeMap(ini.ReadBool(kGui, "ViewLargeMap", false));
  RestoreWindowPlacement(ini, kMainForm, window);
  // The default of -1 fails the test, so an absent or non-positive size leaves the window's own;
  // the two heights below work alike.
  if (const int width = ini.ReadInteger(kGui, "FolderTreeWidth", -1); width > 0)
    window.SetFolderTreeWidth(width);
  if (const int height = ini.ReadInteger(kGui, "DriveInfoHeight", -1); height > 0)
    window.SetDriveInfoHeight(height);
  if (const int height = ini.ReadInteger(kGui, "ChartHeight", -1); height > 0)
    window.SetChartHeight(height);
  ExportFiles = ini.ReadBool(kExport, "ExportFiles", true);
  Levels = ini.ReadInteger(kExport, "Levels", 0);
  DriveInfo = ini.ReadBool(kExport, "DriveInfo", false);
  ExportOwner = ini.ReadBool(kExport, "ExportOwner", false);
  ReportDate = static_cast<uint8_t>(ini.ReadInteger(kReports, "ReportDate", 0));
  MaxPathLength = ini.ReadInteger(kReports, "MaxPathLength", 259);
  // A stored 0 or negative size is raised to 1 byte; an absent key gives 1 MiB.
  DuplicatesMinSize = std::max(1, ini.ReadInteger(kReports, "DuplicatesMinSize", 1024 * 1024));

  QFile lists(ListSettingsFilePath);
  // A folder or a pipe of that name is passed over, since opening a pipe to read could block.
  if (QFileInfo(ListSettingsFilePath).isFile() && lists.open(QIODevice::ReadOnly)) {
    const QVector<QByteArray> states = DecodeListSettings(lists.readAll());
    // Blocks are matched to lists by position alone. Fewer blocks than lists leave the rest as
    // they are, and the first state refused ends the restore.
    for (int i = 0; i < states.size() && i < liCount; ++i)
      if (!window.RestoreHeaderState(static_cast<TListId>(i), states[i])) break;
  }
}

bool TSetting::Save(TSettingsTarget& window, QString* error) {
  platform::IniFile ini(ToNativePath(SettingsFilePath));
  // The first write reaches the disk at once, so an unwritable file fails at its first
  // key and the save ends there; the rest is written once at the end, not once per key.
  ini.BeginUpdate();
  // The duplicates size is capped because it is stored as an int: 3 GiB is written as 2147483647.
  const bool written =
      ini.WriteInteger(kGui, "UnitType", window.UnitMode()) &&
      ini.WriteBool(kMain, "EnableLog", EnableLog) &&
      ini.WriteBool(kMain, "DoNotListFiles", DoNotListFiles) &&
      ini.WriteBool(kMain, "ThousandsSeparator", ThousandsSeparator) &&
      ini.WriteBool(kMain, "ListFloppy", ListFloppy) &&
      ini.WriteBool(kGui, "SizeOnDisk", window.SizeOnDisk()) &&
      ini.WriteInteger(kMain, "ThreadPriority", ThreadPriority) &&
      ini.WriteInteger(kCharts, "Type", window.ChartType()) &&
      ini.WriteBool(kCharts, "Animate", window.ChartAnimate()) &&
      ini.WriteBool(kGui, "ViewDriveInfo", window.ViewDriveInfo()) &&
      ini.WriteBool(kGui, "ViewChart", window.ViewChart()) &&
      ini.WriteBool(kGui, "ViewLargeMap", window.ViewLargeMap()) &&
      StoreWindowPlacement(ini, kMainForm, window) &&
      ini.WriteInteger(kGui, "FolderTreeWidth", window.FolderTreeWidth()) &&
      ini.WriteInteger(kGui, "DriveInfoHeight", window.DriveInfoHeight()) &&
      ini.WriteInteger(kGui, "ChartHeight", window.ChartHeight()) &&
      ini.WriteBool(kExport, "ExportFiles", ExportFiles) &&
      ini.WriteInteger(kExport, "Levels", Levels) &&
      ini.WriteBool(kExport, "DriveInfo", DriveInfo) &&
      ini.WriteBool(kExport, "ExportOwner", ExportOwner) &&
      ini.WriteInteger(kReports, "ReportDate", ReportDate) &&
      ini.WriteInteger(kReports, "MaxPathLength", MaxPathLength) &&
      ini.WriteInteger(kReports, "DuplicatesMinSize", static_cast<int>(std::min<int64_t>(DuplicatesMinSize, INT32_MAX))) &&
      ini.EndUpdate();
  if (!written) {
    if (error) *error = QStringLiteral("Unable to write to %1").arg(SettingsFilePath);
    return false;
  }
  QVector<QByteArray> states;
  // One state for each list, in id order, because Load finds a list's state by its position.
  for (int i = 0; i < liCount; ++i) states << window.HeaderState(static_cast<TListId>(i));
  // The old file is replaced only at commit, so a failed write leaves it whole. The ini file is
  // already written by then, and a false result from here concerns the list headers only.
  QSaveFile lists(ListSettingsFilePath);
  const QByteArray data = EncodeListSettings(states);
  if (!lists.open(QIODevice::WriteOnly) || lists.write(data) != data.size() || !lists.commit()) {
    if (error) *error = QStringLiteral("Unable to write to %1").arg(ListSettingsFilePath);
    return false;
  }
  return true;
}

void RestoreWindowPlacement(const platform::IniFile& ini, std::string_view section, TSettingsTarget& window) {
  const int left = ini.ReadInteger(section, "Left", kMissing);
  const int top = ini.ReadInteger(section, "Top", kMissing);
  const int right = ini.ReadInteger(section, "Right", kMissing);
  const int bottom = ini.ReadInteger(section, "Bottom", kMissing);
  const TScreenFacts screens = window.Screens();
  // A placement is used only when all four keys are there; a partial one is ignored, but the
  // monitor check below still runs.
  if (left != kMissing && top != kMissing && right != kMissing && bottom != kMissing) {
    if (top == kMaximizedTop) {
      window.Maximize();
      return;
    }
    // Starts from the current rectangle, so an edge that fails its test keeps the present value.
    QRect rect = window.WindowRect();
    const QRect& desktop = screens.virtualDesktop;
    // On a desktop 1920 wide a stored left of 1909 is taken and 1910 is not. Moving keeps the
    // size, which is set afterwards.
    if (left + 10 < desktop.width()) rect.moveLeft(left);
    if (top + 10 < desktop.height()) rect.moveTop(top);
    // Compared with the desktop's left and top edges, not its right and bottom.
    if (right > desktop.left()) rect.setWidth(right - left);
    if (bottom > desktop.top()) rect.setHeight(bottom - top);
    window.SetWindowRect(rect);
  }
  // Read again after the change, and also when nothing was restored: a monitor used last time may
  // be gone. Any overlap with one monitor is enough to leave the window alone.
  const QRect placed = window.WindowRect();
  const bool onAMonitor = std::any_of(screens.monitors.begin(), screens.monitors.end(),
                                      [&](const QRect& monitor) { return monitor.intersects(placed); });
  if (!onAMonitor) window.SetWindowRect(CenterOnPrimaryWorkArea(placed, screens.primaryWorkArea));
}

// All four keys are written even for a maximized window, since the restore ignores a placement
// that lacks one.
bool StoreWindowPlacement(platform::IniFile& ini, std::string_view section, const TSettingsTarget& window) {
  const QRect rect = window.WindowRect();
  // Right and Bottom are left plus width and top plus height, one more than QRect's own right()
  // and bottom(). Left 100 and width 800 store 900, and the restore gets 800 back from 900 - 100.
  return ini.WriteInteger(section, "Left", rect.left()) &&
         ini.WriteInteger(section, "Top", window.IsMaximized() ? kMaximizedTop : rect.top()) &&
         ini.WriteInteger(section, "Right", rect.left() + rect.width()) &&
         ini.WriteInteger(section, "Bottom", rect.top() + rect.height());
}

QRect CenterOnPrimaryWorkArea(const QRect& window, const QRect& workArea) {
  const int width = std::max(window.width(), workArea.width());
  const int height = std::max(window.height(), workArea.height());
  return QRect(workArea.left() + (workArea.width() - width) / 2, workArea.top() + (workArea.height() - height) / 2,
               width, height);
}

QRect CenterOnScreen(const QRect& window, const QRect& screen) {
  return QRect((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2, window.width(),
               window.height());
}

// Each block is the magic, the length and the raw bytes, so a state of 20 bytes takes 28. An empty
// state still writes its 8-byte header, which keeps later states in position.
QByteArray EncodeListSettings(const QVector<QByteArray>& states) {
  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  for (const QByteArray& state : states) {
    out << kBlockMagic << static_cast<quint32>(state.size());
    // Streaming the QByteArray with << would add a second length of Qt's own, which the decoder
    // does not expect.
    out.writeRawData(state.constData(), static_cast<int>(state.size()));
  }
  return data;
}

// Reads until the data, the known lists or the valid blocks run out; what was decoded before a bad
// block is kept.
QVector<QByteArray> DecodeListSettings(const QByteArray& data) {
  QVector<QByteArray> states;
  qsizetype pos = 0;
  while (states.size() < liCount && data.size() - pos >= 8) {
    QDataStream in(data.mid(pos, 8));
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 magic, length;
    in >> magic >> length;
    // The length comes from the file, so it is checked against what remains before use: in 100
    // bytes with a block at 28, at most 64 is accepted. The loop condition keeps the subtraction
    // from going below zero.
    if (magic != kBlockMagic || length > static_cast<quint64>(data.size() - pos - 8)) break;
    states << data.mid(pos + 8, length);
    pos += 8 + static_cast<qsizetype>(length);
  }
  return states;
}

void TMessageDlgStore::SetIniItem(const QString& item) {
  // The answer is stored under this key in the same section as the flag; an item of the same name
  // would be overwritten by it. Case is ignored in the comparison.
  if (item.compare(QStringLiteral("MsgDlgValue"), Qt::CaseInsensitive) == 0)
    throw std::invalid_argument(
        "MsgDlgValue is reserved for internal use by this component.\n"
        "Please select another name for the IniItem property.");
  iniItem_ = item;
}

// An empty result means that no answer is remembered. Missing section or item names throw only
// when CheckBox is set; an empty IniFile never does.
std::optional<int> TMessageDlgStore::StoredResult() const {
  if (CheckBox && IniSection.isEmpty()) throw std::invalid_argument("IniSection property not specified");
  if (CheckBox && iniItem_.isEmpty()) throw std::invalid_argument("IniItem property not specified");
  if (IniFile.isEmpty() || IniSection.isEmpty() || iniItem_.isEmpty()) return std::nullopt;
  const platform::IniFile ini(ToNativePath(IniFile));
  const std::string section = IniSection.toStdString();
  // The flag decides, not the value: an answer stored with the flag false is not returned.
  if (!ini.ReadBool(section, iniItem_.toStdString(), false)) return std::nullopt;
  return ini.ReadInteger(section, "MsgDlgValue", 0);
}

bool TMessageDlgStore::Store(int result, bool dontShowAgain) const {
  // With no place to store configured there is nothing to write, and that counts as success.
  if (IniFile.isEmpty() || IniSection.isEmpty() || iniItem_.isEmpty()) return true;
  const int value = (result == mrCancel || OnCancelStoredResult == mrCancel) ? OnCancelStoredResult : result;
  platform::IniFile ini(ToNativePath(IniFile));
  const std::string section = IniSection.toStdString();
  // The flag is written when false too, which cancels an answer remembered earlier.
  return ini.WriteBool(section, iniItem_.toStdString(), dontShowAgain) && ini.WriteInteger(section, "MsgDlgValue", value);
}
