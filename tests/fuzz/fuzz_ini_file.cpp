// libFuzzer target for the settings reader: any bytes as settings.dat are read, looked up
// and written back without a crash, a hang or unbounded memory.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.path() + "/settings.dat";
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  platform::IniFile ini(path);
  for (const char* section : {"Main", "GUI", "Export", "main", ""}) {
    for (const char* key : {"UnitType", "Levels", "EnableLog", "", "x"}) {
      (void)ini.ReadString(section, key, "fallback");
      (void)ini.ReadInteger(section, key, -1);
    }
    (void)ini.SectionExists(section);
  }
  ini.BeginUpdate();
  ini.WriteInteger("GUI", "UnitType", 5);
  ini.WriteString("New", "Key", "value");
  ini.EndUpdate();
  return 0;
}
