/*
 * Runs TSetting against a fake window and a temporary data folder, checking what reaches the
 * window, the settings object and the bytes on disk. Load moves values from the two files into the
 * object and the window; Save collects them from both and writes the files, so the round-trip
 * tests load into a second, untouched pair. The fixture sets the data folder's environment
 * variable first, because a TSetting already holds its paths once constructed. The remaining tests
 * cover window placement, damaged or special files, batched writes, a failed write and remembered
 * dialog answers.
 */
#include <sys/stat.h>
#include <QFile>
#include <gtest/gtest.h>

#include "support/Printers.h"

#include "core/Names.h"
#include "platform/IniFile.h"
#include "store/Setting.h"
#include "support/TempDir.h"

namespace {

// Keeps each setting in a plain field that tests set and read directly. Several start values
// differ from the loaded defaults, such as unit 0 against 5 and chartType -1 against 0, so an
// assertion can tell that Load really called the setter.
class FakeWindow : public TSettingsTarget {
 public:
  uint8_t unit = 0;
  bool sizeOnDisk = false, viewDriveInfo = false, viewChart = false, largeMap = false, animate = false;
  int chartType = -1, treeWidth = 250, driveHeight = 120, chartHeight = 200;
  QRect rect{10, 20, 1007, 564};
  bool maximized = false;
  TScreenFacts screens;

  FakeWindow() {
    screens.virtualDesktop = QRect(0, 0, 1920, 1080);
    screens.primaryWorkArea = QRect(0, 0, 1920, 1040);
    screens.monitors.append(QRect(0, 0, 1920, 1080));
    screens.primaryScreen = QRect(0, 0, 1920, 1080);
  }
  QByteArray headers[liCount];
  int restoredHeaders = 0;

  uint8_t UnitMode() const override { return unit; }
  void SetUnitMode(uint8_t mode) override { unit = mode; }
  bool SizeOnDisk() const override { return sizeOnDisk; }
  void SetSizeOnDisk(bool on) override { sizeOnDisk = on; }
  bool ViewDriveInfo() const override { return viewDriveInfo; }
  void SetViewDriveInfo(bool on) override { viewDriveInfo = on; }
  bool ViewChart() const override { return viewChart; }
  void SetViewChart(bool on) override { viewChart = on; }
  bool ViewLargeMap() const override { return largeMap; }
  void SetViewLargeMap(bool on) override { largeMap = on; }
  int ChartType() const override { return chartType; }
  void SetChartType(int type) override { chartType = type; }
  bool ChartAnimate() const override { return animate; }
  void SetChartAnimate(bool on) override { animate = on; }
  int FolderTreeWidth() const override { return treeWidth; }
  void SetFolderTreeWidth(int width) override { treeWidth = width; }
  int DriveInfoHeight() const override { return driveHeight; }
  void SetDriveInfoHeight(int height) override { driveHeight = height; }
  int ChartHeight() const override { return chartHeight; }
  void SetChartHeight(int height) override { chartHeight = height; }
  QRect WindowRect() const override { return rect; }
  void SetWindowRect(const QRect& r) override { rect = r; }
  bool IsMaximized() const override { return maximized; }
  void Maximize() override { maximized = true; }
  TScreenFacts Screens() const override { return screens; }
  QByteArray HeaderState(TListId list) const override { return headers[list]; }
  bool RestoreHeaderState(TListId list, const QByteArray& state) override {
    headers[list] = state;
    ++restoredHeaders;
    return true;
  }
};

class SettingsTest : public ::testing::Test {
 protected:
  // dir is a member, so it exists before this body runs and is destroyed only after the destructor
  // body has unset the variable.
  SettingsTest() { qputenv("DIRTELL_DATA_DIR", QByteArray::fromStdString(dir.Path() + "/data")); }
  ~SettingsTest() override { qunsetenv("DIRTELL_DATA_DIR"); }
  QString SettingsText(const TSetting& s) {
    QFile file(s.SettingsFilePath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  void WriteSettings(const TSetting& s, const QByteArray& text) {
    QFile file(s.SettingsFilePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  TempDir dir;
};

}  // namespace

TEST_F(SettingsTest, PathsComeFromTheDataFolder) {
  TSetting s;
  const QString data = QString::fromStdString(dir.Path()) + "/data/";
  EXPECT_EQ(s.DataFolder, data);
  EXPECT_TRUE(QFile::exists(data));  // created when missing
  EXPECT_EQ(s.SettingsFilePath, data + "settings.dat");
  EXPECT_EQ(s.ListSettingsFilePath, data + "lvsettings.dat");
  EXPECT_EQ(s.LogFilePath, data + "DirtellLog.txt");
  EXPECT_EQ(s.ChartFolder, data + "chart/");
}

TEST_F(SettingsTest, FirstStartGivesDefaultsAndSavesEveryKeyInOrder) {
  TSetting s;
  FakeWindow window;
  window.rect = QRect(0, 0, 1000, 600);
  s.Load(window);
  EXPECT_TRUE(s.FirstRun);
  EXPECT_EQ(window.unit, 5);
  EXPECT_TRUE(window.sizeOnDisk);
  EXPECT_TRUE(window.viewDriveInfo);
  EXPECT_TRUE(window.viewChart);
  EXPECT_EQ(window.chartType, 0);
  EXPECT_TRUE(window.animate);
  // (1920 - 1000) / 2 = 460 and (1080 - 600) / 2 = 240. The full screen height counts here; the
  // 1040 of the work area would give a top of 220.
  EXPECT_EQ(window.rect, QRect(460, 240, 1000, 600));  // centred on the screen
  EXPECT_EQ(window.treeWidth, 250);                    // -1: the initial width stays
  EXPECT_EQ(s.ThreadPriority, 3);
  EXPECT_EQ(s.MaxPathLength, 259);
  EXPECT_TRUE(s.ExportFiles);
  EXPECT_EQ(window.restoredHeaders, 0);

  // Each list gets its own text, state0, state1 and so on, so a state restored to the wrong list
  // would show up below.
  for (int i = 0; i < liCount; ++i) window.headers[i] = QByteArray("state") + char('0' + i);
  QString error;
  ASSERT_TRUE(s.Save(window, &error)) << error.toStdString();
  // Section order, key order and CRLF line ends are all part of the comparison. Right and Bottom
  // are stored as left plus width and top plus height, 460 + 1000 = 1460 and 240 + 600 = 840, not
  // as QRect::right() and bottom(), which are one less.
  const QString expected =
      "[GUI]\r\nUnitType=5\r\nSizeOnDisk=1\r\nViewDriveInfo=1\r\nViewChart=1\r\nViewLargeMap=0\r\nFolderTreeWidth=250\r\n"
      "DriveInfoHeight=120\r\nChartHeight=200\r\n"
      "[Main]\r\nEnableLog=1\r\nDoNotListFiles=0\r\nThousandsSeparator=1\r\nListFloppy=0\r\nThreadPriority=3\r\n"
      "[Charts]\r\nType=0\r\nAnimate=1\r\n"
      "[MainForm]\r\nLeft=460\r\nTop=240\r\nRight=1460\r\nBottom=840\r\n"
      "[Export]\r\nExportFiles=1\r\nLevels=0\r\nDriveInfo=0\r\nExportOwner=0\r\n"
      "[Reports]\r\nReportDate=0\r\nMaxPathLength=259\r\nDuplicatesMinSize=1048576\r\n";
  EXPECT_EQ(SettingsText(s), expected);

  TSetting again;
  FakeWindow second;
  again.Load(second);
  EXPECT_FALSE(again.FirstRun);
  EXPECT_EQ(second.restoredHeaders, liCount);
  for (int i = 0; i < liCount; ++i) EXPECT_EQ(second.headers[i], window.headers[i]);
}

TEST_F(SettingsTest, EveryKeyRoundTrips) {
  TSetting s;
  FakeWindow window;
  // Load fills in the defaults first. Each value changed below then differs from its default, so a
  // key lost in either direction comes back as the default and fails.
  s.Load(window);
  window.unit = 4;  // terabytes: no unit action, but kept
  window.sizeOnDisk = false;
  window.viewDriveInfo = false;
  window.viewChart = false;
  window.largeMap = true;
  window.chartType = 7;  // neither button, written back as read
  window.animate = false;
  window.treeWidth = 321;
  window.driveHeight = 99;
  window.chartHeight = 77;
  window.rect = QRect(50, 60, 800, 500);
  s.EnableLog = false;
  s.DoNotListFiles = true;
  s.ThousandsSeparator = false;
  s.ListFloppy = true;
  s.ThreadPriority = 6;
  s.ExportFiles = false;
  s.Levels = 3;
  s.DriveInfo = true;
  s.ExportOwner = true;
  s.ReportDate = 2;
  s.MaxPathLength = 300;
  ASSERT_TRUE(s.Save(window));

  TSetting t;
  FakeWindow back;
  t.Load(back);
  EXPECT_EQ(back.unit, 4);
  EXPECT_FALSE(back.sizeOnDisk);
  EXPECT_FALSE(back.viewDriveInfo);
  EXPECT_FALSE(back.viewChart);
  EXPECT_TRUE(back.largeMap);
  EXPECT_EQ(back.chartType, 7);
  EXPECT_FALSE(back.animate);
  EXPECT_EQ(back.treeWidth, 321);
  EXPECT_EQ(back.driveHeight, 99);
  EXPECT_EQ(back.chartHeight, 77);
  EXPECT_EQ(back.rect, QRect(50, 60, 800, 500));
  EXPECT_FALSE(t.EnableLog);
  EXPECT_TRUE(t.DoNotListFiles);
  EXPECT_FALSE(t.ThousandsSeparator);
  EXPECT_TRUE(t.ListFloppy);
  EXPECT_EQ(t.ThreadPriority, 6);
  EXPECT_FALSE(t.ExportFiles);
  EXPECT_EQ(t.Levels, 3);
  EXPECT_TRUE(t.DriveInfo);
  EXPECT_TRUE(t.ExportOwner);
  EXPECT_EQ(t.ReportDate, 2);
  EXPECT_EQ(t.MaxPathLength, 300);
}

TEST_F(SettingsTest, PlacementRules) {
  TSetting s;
  struct Case {
    const char* what;
    const char* section;
    QRect expected;
    bool maximized;
  } cases[] = {
      {"stored", "[MainForm]\nLeft=30\nTop=40\nRight=830\nBottom=640\n", QRect(30, 40, 800, 600), false},
      {"maximized", "[MainForm]\nLeft=5\nTop=-999\nRight=99\nBottom=99\n", QRect(10, 20, 1007, 564), true},
      // On a monitor that is gone: enlarged to the work area and centred on it.
      {"vanished monitor", "[MainForm]\nLeft=-1800\nTop=40\nRight=-1000\nBottom=640\n", QRect(0, 0, 1920, 1040), false},
      // Off the virtual desktop's extent: left and top are not taken.
      {"far left", "[MainForm]\nLeft=1915\nTop=1075\nRight=2000\nBottom=1100\n", QRect(10, 20, 85, 25), false},
      {"only left", "[MainForm]\nLeft=30\n", QRect(10, 20, 1007, 564), false},
      {"hexadecimal", "[mainform]\nleft=0x1E\ntop=40\nright=830\nbottom=640\n", QRect(30, 40, 800, 600), false},
  };
  // The file gives edges, so 830 - 30 and 640 - 40 make a window of 800 x 600. Top=-999 marks a
  // maximized window and the other three edges are ignored; a section with missing edges changes
  // nothing. In the far left case only the size is taken, 2000 - 1915 = 85 by 1100 - 1075 = 25, at
  // the window's old position. The last case shows that section and key names ignore case and that
  // 0x1E reads as 30.
  for (const Case& k : cases) {
    WriteSettings(s, k.section);
    FakeWindow window;
    s.Load(window);
    EXPECT_EQ(window.rect, k.expected) << k.what;
    EXPECT_EQ(window.maximized, k.maximized) << k.what;
  }
  FakeWindow window;
  window.maximized = true;
  window.rect = QRect(1, 2, 300, 400);
  platform::IniFile ini(ToNativePath(s.SettingsFilePath));
  ASSERT_TRUE(StoreWindowPlacement(ini, "MainForm", window));
  EXPECT_EQ(ini.ReadInteger("MainForm", "Top", 0), -999);
  EXPECT_EQ(ini.ReadInteger("MainForm", "Right", 0), 301);
  // The size grows to the work area but does not shrink to it: height 500 becomes 800, width 2000
  // stays. Left is then (1000 - 2000) / 2 = -500 and top is 40.
  EXPECT_EQ(CenterOnPrimaryWorkArea(QRect(0, 0, 2000, 500), QRect(0, 40, 1000, 800)), QRect(-500, 40, 2000, 800));
}

TEST_F(SettingsTest, DamagedFilesGiveDefaults) {
  TSetting s;
  QByteArray junk("[Main]\nThreadPriority=0x5\nDoNotListFiles\nEnableLog=yes\n");
  junk += QByteArray(100000, 'x') + "\n\x00\xff\xfe[GUI\nUnitType=2\n";
  junk += "[gui]\nunittype=3\nFolderTreeWidth= 0\nChartHeight=\"150\"\n[Charts]\nType=99999999999\n";
  junk += "[Export]\nLevels=2\n[export]\nLevels=9\n";
  WriteSettings(s, junk);
  FakeWindow window;
  s.Load(window);
  EXPECT_EQ(s.ThreadPriority, 5);  // hexadecimal
  EXPECT_TRUE(s.EnableLog);        // not a number: the default
  EXPECT_FALSE(s.DoNotListFiles);  // no "=": no key
  EXPECT_EQ(window.unit, 3);       // a header behind junk is no header; "[gui]" is the section
  EXPECT_EQ(window.treeWidth, 250);
  EXPECT_EQ(window.chartHeight, 150);
  EXPECT_EQ(window.chartType, 0);  // out of range for an integer
  // The two section names differ only in case and the first one wins, so Levels=9 is not seen.
  EXPECT_EQ(s.Levels, 2);

  // A truncated lvsettings.dat restores the lists before the damage only.
  QVector<QByteArray> states{"one", "two", "three", "four", "five"};
  QByteArray data = EncodeListSettings(states);
  EXPECT_EQ(DecodeListSettings(data), states);
  // Cuts into the last block, so only "five" is lost; the blocks in front of it still decode.
  data.chop(3);
  EXPECT_EQ(DecodeListSettings(data), (QVector<QByteArray>{"one", "two", "three", "four"}));
  EXPECT_TRUE(DecodeListSettings("garbage that is no block").isEmpty());
  QFile lists(s.ListSettingsFilePath);
  ASSERT_TRUE(lists.open(QIODevice::WriteOnly));
  lists.write(EncodeListSettings({"a", "b"}) + "\x01\x02");
  // Closed here because lists stays in scope; bytes still in its buffer would be missing when Load
  // opens the file.
  lists.close();
  FakeWindow restored;
  s.Load(restored);
  EXPECT_EQ(restored.restoredHeaders, 2);
}

// Settings and layout files that are no regular files (a pipe would block the start
// forever) are not opened; the defaults apply.
TEST_F(SettingsTest, FilesThatAreNotRegularAreNotRead) {
  TSetting s;
  // Needs a path with nothing at it, since mkfifo fails on an existing one; constructing TSetting
  // creates the folder but neither file.
  ASSERT_EQ(mkfifo(s.SettingsFilePath.toLocal8Bit().constData(), 0600), 0);
  ASSERT_EQ(mkfifo(s.ListSettingsFilePath.toLocal8Bit().constData(), 0600), 0);
  FakeWindow window;
  s.Load(window);
  EXPECT_EQ(window.unit, 5);
  EXPECT_EQ(window.restoredHeaders, 0);
}

// Many keys are written with two writes of the file, not one per key, and the file
// holds every key afterwards.
TEST_F(SettingsTest, ManyKeysAreWrittenOnce) {
  TSetting s;
  platform::IniFile ini(ToNativePath(s.SettingsFilePath));
  ini.BeginUpdate();
  // After BeginUpdate the first write goes to disk and the following ones wait in memory until
  // EndUpdate. The checks below open a new IniFile each time, to see the disk and not the values
  // held by ini.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(ini.WriteInteger("Main", "Key" + std::to_string(i), i));
  // Only the first key reached the disk so far.
  EXPECT_EQ(platform::IniFile(ToNativePath(s.SettingsFilePath)).ReadInteger("Main", "Key0", -1), 0);
  EXPECT_EQ(platform::IniFile(ToNativePath(s.SettingsFilePath)).ReadInteger("Main", "Key49", -1), -1);
  ASSERT_TRUE(ini.EndUpdate());
  EXPECT_EQ(platform::IniFile(ToNativePath(s.SettingsFilePath)).ReadInteger("Main", "Key49", -1), 49);
}

TEST_F(SettingsTest, FailedWriteStopsTheSave) {
  TSetting s;
  FakeWindow window;
  s.Load(window);
  // Only the settings path is made unwritable. The list path stays good, so the missing list file
  // at the end shows that Save stops at the first failure instead of going on to the second file.
  s.SettingsFilePath = QString::fromStdString(dir.Path()) + "/missing-folder/settings.dat";
  s.ListSettingsFilePath = QString::fromStdString(dir.Path()) + "/data/lvsettings.dat";
  QString error;
  EXPECT_FALSE(s.Save(window, &error));
  EXPECT_EQ(error, "Unable to write to " + s.SettingsFilePath);
  EXPECT_FALSE(QFile::exists(s.ListSettingsFilePath));
}

TEST_F(SettingsTest, MessageDialogStore) {
  TSetting s;
  TMessageDlgStore store;
  store.IniFile = s.SettingsFilePath;
  store.IniSection = "Messages";
  EXPECT_THROW(store.StoredResult(), std::invalid_argument);  // no item
  // Ignoring case, this is the name of the key that holds the answer itself, so an item called
  // that would collide with it.
  EXPECT_THROW(store.SetIniItem("msgdlgvalue"), std::invalid_argument);
  store.SetIniItem("MSGWarnNotAdminAccount");
  store.OnCancelStoredResult = mrOk;
  EXPECT_FALSE(store.StoredResult().has_value());
  store.Store(mrCancel, false);  // shown again next time
  EXPECT_FALSE(store.StoredResult().has_value());
  store.Store(mrCancel, true);  // box ticked: Cancel is remembered as OK
  EXPECT_EQ(store.StoredResult(), mrOk);
  platform::IniFile ini(ToNativePath(s.SettingsFilePath));
  // The item's own key only marks the message as answered for good; MsgDlgValue holds the answer,
  // here mrOk as a number.
  EXPECT_EQ(ini.ReadString("Messages", "MSGWarnNotAdminAccount", ""), "1");
  EXPECT_EQ(ini.ReadString("Messages", "MsgDlgValue", ""), "1");

  TMessageDlgStore other;  // the default stored result on Cancel is Cancel
  other.IniFile = s.SettingsFilePath;
  other.IniSection = "Messages";
  other.SetIniItem("MSGWarnLoadedProject");
  other.Store(mrYes, true);
  // Store was given mrYes, yet what comes back is the value of OnCancelStoredResult.
  EXPECT_EQ(other.StoredResult(), mrCancel);
  // Both items share the section's MsgDlgValue, so the Store on other also replaced the answer
  // that store had saved.
  EXPECT_EQ(store.StoredResult(), mrCancel);  // one answer per section
  TMessageDlgStore noSection;
  noSection.SetIniItem("x");
  EXPECT_THROW(noSection.StoredResult(), std::invalid_argument);
}

