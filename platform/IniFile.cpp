/*
 * Keeps an INI file as a list of text lines and answers reads and writes by scanning that list.
 * The constructor splits the file once; a lookup finds the section's header and then the key below
 * it, so no parsed table has to be kept in step with the text. A write replaces or inserts lines
 * and then rewrites the whole file from the list, unless a batch holds it back. Lines that are
 * neither header nor key survive a rewrite, though line ends become CR LF and a byte-order mark is
 * dropped.
 */
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/Platform.h"

namespace platform {
namespace {

// The blanks the profile functions drop around names and values.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool IsSectionHeader(std::string_view line, std::string_view* name) {
  const std::string_view trimmed = Trimmed(line);
  if (trimmed.empty() || trimmed.front() != '[') return false;
  const size_t close = trimmed.find(']');
  // Without a closing bracket the rest of the line is the name, and text after the bracket is
  // ignored: "[ Main ] x" gives "Main".
  if (name) *name = Trimmed(trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  return true;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::error_code error;
  const std::filesystem::path native = NativePath(path_);
  // With no readable regular file the list stays empty, so reads give their fallbacks.
  if (!std::filesystem::is_regular_file(native, error)) return;
  std::ifstream file(native, std::ios::binary);
  if (!file) return;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // Lines end with CR LF, LF or CR alike.
  size_t start = 0;
  while (start <= bytes.size()) {
    const size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines_.push_back(bytes.substr(start));
      break;
    }
    lines_.push_back(bytes.substr(start, end - start));
    start = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
  }
  // A final line break leaves an empty last piece ("a=1\r\n" splits into "a=1" and ""); kept, it
  // would add a blank line at each rewrite.
  if (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
}

int IniFile::FindSection(std::string_view section) const {
  std::string_view name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (IsSectionHeader(lines_[i], &name) && SameIgnoringCase(name, section)) return static_cast<int>(i);
  return -1;
}

// The search starts below sectionLine, which must be a header's index, and ends at the next
// header. The line splits at its first '=', so a value may contain more of them; *value stays
// untouched when the key is not found.
int IniFile::FindKey(int sectionLine, std::string_view key, std::string* value) const {
  for (size_t i = sectionLine + 1; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    if (IsSectionHeader(line, nullptr)) break;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!SameIgnoringCase(Trimmed(std::string_view(line).substr(0, equals)), Trimmed(key))) continue;
    if (value) *value = line.substr(equals + 1);
    return static_cast<int>(i);
  }
  return -1;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) >= 0; }

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  const int sectionLine = FindSection(section);
  std::string line;
  if (sectionLine < 0 || FindKey(sectionLine, key, &line) < 0) return std::string(fallback);
  // Blanks go before quotes, so blanks inside the quotes are kept. The fallback above is returned
  // as given, neither trimmed nor cut.
  std::string_view value = Trimmed(line);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  // The length counts characters (UTF-16 units, as the profile functions' buffers do):
  // the cut falls between two characters, never inside one.
  size_t units = 0, at = 0;
  while (at < value.size() && units < static_cast<size_t>(kMaxValueLength)) {
    const unsigned char lead = value[at];
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A four-byte character takes two units: with 2046 counted it no longer fits, while a shorter
    // one still does.
    if (length == 4 && units + 2 > static_cast<size_t>(kMaxValueLength)) break;
    units += length == 4 ? 2 : 1;
    // A sequence cut off at the end of the value must not carry the position past it.
    at = std::min(value.size(), at + length);
  }
  return std::string(value.substr(0, at));
}

bool IniFile::ParseInteger(std::string_view text, int& value) {
  const std::string t(Trimmed(text));
  // Hexadecimal text names the 32 bits themselves ("0xFFFFFFFF" is -1).
  const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  const std::string digits = hex ? t.substr(2) : t;
  // Only digits, with a sign in decimal: no blanks, no other prefix.
  if (digits.empty()) return false;
  size_t at = !hex && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  if (at == digits.size()) return false;
  for (size_t i = at; i < digits.size(); ++i) {
    const char c = digits[i];
    const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  // strtoll reports overflow only through errno and never clears it, so an old ERANGE would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
  if (errno == ERANGE || end != digits.c_str() + digits.size()) return false;
  if (hex ? (parsed < 0 || parsed > 0xFFFFFFFFLL) : (parsed < INT32_MIN || parsed > INT32_MAX)) return false;
  // Going through uint32_t keeps the low 32 bits: 0xFFFFFFFF becomes -1, and decimal -5 becomes
  // 4294967291 and then -5 again.
  value = static_cast<int>(static_cast<uint32_t>(parsed));
  return true;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  int value;
  // A missing key reads as empty text, which ParseInteger rejects, so missing, empty and malformed
  // values share the fallback.
  return ParseInteger(ReadString(section, key, {}), value) ? value : fallback;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + '=' + std::string(value);
  const int sectionLine = FindSection(section);
  if (sectionLine < 0) {
    lines_.push_back('[' + std::string(section) + ']');
    lines_.push_back(std::move(line));
  } else {
    const int keyLine = FindKey(sectionLine, key, nullptr);
    if (keyLine >= 0) {
      // The whole line is replaced, so the key takes the caller's spelling and blanks around the
      // old '=' go.
      lines_[keyLine] = std::move(line);
    } else {
      // After the section's last line that holds anything.
      size_t insertAt = sectionLine + 1;
      // Blank lines before the next header stay below the new key: with the header at 0, a key at
      // 1 and a blank at 2, it goes in at 2.
      for (size_t i = sectionLine + 1; i < lines_.size() && !IsSectionHeader(lines_[i], nullptr); ++i)
        if (!Trimmed(lines_[i]).empty()) insertAt = i + 1;
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    }
  }
  if (batch_ == 2) {
    dirty_ = true;
    return true;
  }
  // The batch moves on even if this flush fails; later writes then return true, and EndUpdate
  // reports whether they reached the disk.
  if (batch_ == 1) batch_ = 2;
  return Flush();
}

bool IniFile::EndUpdate() {
  // Nothing is written when the batch held no change, since its first write has already gone to
  // disk.
  const bool held = batch_ == 2 && dirty_;
  batch_ = 0;
  dirty_ = false;
  return !held || Flush();
}

bool IniFile::Flush() const {
  std::string bytes;
  for (const std::string& line : lines_) bytes.append(line).append("\r\n");
  // Written whole beside the file and put in its place: a full disk leaves the old one.
  TWholeFile file(path_);
  if (file.Temp().empty()) return false;
  {
    // The inner scope closes the stream before Commit syncs and renames the file.
    std::ofstream out(NativePath(file.Temp()), std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) return false;
  }
  std::string why;
  return file.Commit(&why);
}

}  // namespace platform
