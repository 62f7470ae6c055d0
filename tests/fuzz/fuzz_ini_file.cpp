// libFuzzer target for the settings reader: any bytes as settings.dat are read, looked up
// and written back without a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "dirtell-fuzz-ini-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
  }();
  if (folder.empty()) return 0;
  const std::string path = folder + "/settings.dat";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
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
