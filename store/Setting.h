#pragma once
// The one settings object: where the program keeps its files, the options other parts
// read while running, and the move of the user's choices between memory and
// settings.dat / lvsettings.dat, read once after the windows exist and written once at
// exit. What Load and Save apply to or read from the window goes through
// TSettingsTarget, which the main window implements.
#include <QByteArray>
#include <QRect>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace platform {
class IniFile;
}

// The lists whose header states lvsettings.dat keeps, in the file's order.
enum TListId { liFilesList = 0, liFolderTree, liReportsFilesList, liLongPathsList, liDriveInfoList, liCount };

// The screens as the placement rules see them.
struct TScreenFacts {
  QRect virtualDesktop;       // bounding box of every monitor
  QRect primaryWorkArea;      // the primary monitor less its panels
  QVector<QRect> monitors;    // each monitor's area
  QRect primaryScreen;        // the primary monitor's whole area
};

class TSettingsTarget {
 public:
  virtual ~TSettingsTarget() = default;
  virtual uint8_t UnitMode() const = 0;
  virtual void SetUnitMode(uint8_t mode) = 0;  // checks the matching unit action, or none
  virtual bool SizeOnDisk() const = 0;
  virtual void SetSizeOnDisk(bool on) = 0;  // checks the action and runs its handler once
  virtual bool ViewDriveInfo() const = 0;
  virtual void SetViewDriveInfo(bool on) = 0;
  virtual bool ViewChart() const = 0;
  virtual void SetViewChart(bool on) = 0;
  virtual int ChartType() const = 0;
  virtual void SetChartType(int type) = 0;
  virtual bool ViewLargeMap() const = 0;  // the treemap in the details list's place
  virtual void SetViewLargeMap(bool on) = 0;
  virtual bool ChartAnimate() const = 0;
  virtual void SetChartAnimate(bool on) = 0;
  virtual int FolderTreeWidth() const = 0;
  virtual void SetFolderTreeWidth(int width) = 0;
  virtual int DriveInfoHeight() const = 0;
  virtual void SetDriveInfoHeight(int height) = 0;
  virtual int ChartHeight() const = 0;
  virtual void SetChartHeight(int height) = 0;
  // Window placement: the frame rectangle in screen coordinates.
  virtual QRect WindowRect() const = 0;
  virtual void SetWindowRect(const QRect& rect) = 0;
  virtual bool IsMaximized() const = 0;
  virtual void Maximize() = 0;
  virtual TScreenFacts Screens() const = 0;
  // A list's header state (column order, widths, visibility, sort column and order).
  virtual QByteArray HeaderState(TListId list) const = 0;
  virtual bool RestoreHeaderState(TListId list, const QByteArray& state) = 0;
};

class TSetting {
 public:
  // Paths from DIRTELL_DATA_DIR when set, else $XDG_CONFIG_HOME (~/.config) +
  // "Brakvell/Dirtell/"; the data folder is created when missing.
  TSetting();

  QString ProgramFolder;
  QString LastScannedFolder;
  QString ChartFolder;
  QString LogFilePath;
  bool EnableLog = true;
  QString DataFolder;
  QString SettingsFilePath;
  QString ListSettingsFilePath;
  uint8_t ThreadPriority = 3;
  bool ExportFiles = true;
  int32_t Levels = 0;
  bool DriveInfo = false;
  bool ExportOwner = false;
  bool DoNotListFiles = false;
  uint8_t ReportDate = 0;
  bool ThousandsSeparator = true;
  bool FirstRun = false;
  int32_t MaxPathLength = 259;
  // Files smaller than this are left out of the duplicates, in bytes.
  int64_t DuplicatesMinSize = 1024 * 1024;
  bool ListFloppy = false;

  void Load(TSettingsTarget& window);
  // False, with `error` set to "Unable to write to <settings file>", when a key could
  // not be written: the keys after it and lvsettings.dat are then not written.
  bool Save(TSettingsTarget& window, QString* error = nullptr);

  static QString DataFolderPath();
};

// Placement of the main window from the four keys of a section; a Top of -999 means
// maximized. The geometry follows the rules against the given screens, so it is tested
// without a screen.
void RestoreWindowPlacement(const platform::IniFile& ini, std::string_view section, TSettingsTarget& window);
bool StoreWindowPlacement(platform::IniFile& ini, std::string_view section, const TSettingsTarget& window);
QRect CenterOnPrimaryWorkArea(const QRect& window, const QRect& workArea);
QRect CenterOnScreen(const QRect& window, const QRect& screen);

// lvsettings.dat: one block per list, in TListId order. Reading stops at the first block
// that does not read cleanly; the lists after it keep their layouts.
QByteArray EncodeListSettings(const QVector<QByteArray>& states);
QVector<QByteArray> DecodeListSettings(const QByteArray& data);

// The stored side of the message dialog with a "don't show again" box: the flag under
// the item's key and the remembered answer under "MsgDlgValue" of the same section.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
                    mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11 };

class TMessageDlgStore {
 public:
  QString IniFile;
  QString IniSection;
  bool CheckBox = true;
  int OnCancelStoredResult = mrCancel;
  // Refuses "MsgDlgValue" in any letter case (std::invalid_argument with the message).
  void SetIniItem(const QString& item);
  const QString& IniItem() const { return iniItem_; }

  // Before showing: the stored answer when the message is not to be shown. Throws
  // std::invalid_argument when the box is on and the section or item is missing.
  std::optional<int> StoredResult() const;
  // After showing: the box's state and the answer to remember.
  bool Store(int result, bool dontShowAgain) const;  // false when it could not be written

 private:
  QString iniItem_;
};
