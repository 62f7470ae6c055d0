/*
 * Writes a folder's subtree to a byte stream as nested XML elements or as CSV lines. Start sets up
 * the path and hands the top folder to Item, which walks the subtree depth first; Own writes an
 * item's record and Close ends it once its contents are out. In CSV mode one path string is shared
 * by the whole walk: ChildPath appends a name and Item cuts it off again, so each append needs its
 * matching resize. XML mode leaves that string empty.
 */
#include "store/TreeWriter.h"

#include <cstring>
#include <vector>

#include "core/Names.h"
#include "store/ExportText.h"

namespace {

const TLocaleConventions& Conventions(const TExportEnvironment& env) {
  return env.conventions ? *env.conventions : TLocaleConventions::System();
}

QString Owner(const TFolderInfo& item, const TExportEnvironment& env) {
  if (!env.owners) return QStringLiteral("unknown");
  return NameForDisplay(env.owners->OwnerName(item.GetFullPath(true)));
}

QString DisplayName(const TFolderInfo& item) { return NameForDisplay(item.NameBytes()); }

}  // namespace

using namespace std::string_view_literals;

// The options, environment and output are held by reference or pointer, so they must outlive the
// writer. datesPlain is computed from dates and relies on dates being declared before it.
TreeWriter::TreeWriter(const TExportOptions& o, const TExportEnvironment& e, ByteOut& t, bool x)
    : options(o), env(e), out(&t), xml(x), dates(Conventions(e)), datesPlain(dates.WritesNone("&<>\"'")) {}

void TreeWriter::Start(const TFolderInfo& top) {
  StartPath(top);
  Item(top, 0, IsValidUtf8(path), PlainForCsv(path));
}

void TreeWriter::StartPath(const TFolderInfo& top) {
  separator = top.Style() == PathStyle::Posix ? '/' : '\\';
  path = xml ? std::string() : top.GetFullPath(false);
}

// A zero time becomes NA. Otherwise the date is formatted straight into the output's free room,
// which counts as written only when Used is called, so text that needs escaping is simply
// overwritten by its escaped form.
void TreeWriter::PutDate(int64_t fileTime) {
  if (fileTime == 0) return out->Put("NA"sv);
  char* room = out->Room(dateRoom);
  if (xml) {
    char* end = dates.Write(room, fileTime);
    const std::string_view text(room, static_cast<size_t>(end - room));
    if (datesPlain || PlainAttribute(text))
      out->Used(end);
    else
      *out << XmlAttribute(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return;
  }
  char* end = dates.Write(room + 1, fileTime);  // one byte free before it for a quote
  const std::string_view text(room + 1, static_cast<size_t>(end - room - 1));
  const bool valid = IsValidUtf8(text);
  if (!valid || text.find('"') != std::string_view::npos) {
    const std::string copy(text);  // CsvText writes where the text lies
    CsvText(copy, valid);
  } else if (PlainForCsv(text)) {
    // No quotes needed, so the text moves down over the spare byte: ten characters at room + 1 end
    // at room + 11, and after the move at room + 10, which is end - 1.
    std::memmove(room, room + 1, text.size());
    out->Used(end - 1);
  } else {
    // The quotes take the spare byte in front and one behind, the two bytes dateRoom adds to the
    // longest date.
    room[0] = '"';
    *end = '"';
    out->Used(end + 1);
  }
}

void TreeWriter::XmlDate(std::string_view name, int64_t fileTime) {
  out->Put(name);
  PutDate(fileTime);
  out->Put("\" "sv);
}

void TreeWriter::XmlNumber(std::string_view name, int64_t value) {
  out->Put(name);
  out->PutNumber(value);
  out->Put("\" "sv);
}

void TreeWriter::CsvText(std::string_view text, bool validated) {
  if (!validated) {
    *out << CsvField(NameForDisplay(text));
  } else if (PlainForCsv(text)) {
    out->Put(text);
  } else {
    out->Put('"');
    size_t from = 0;
    // Each piece is put up to and including its quote, then the quote again: a"b goes out as a"
    // then " then b, giving "a""b" with the outer quotes.
    for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
      out->Put(text.substr(from, quote + 1 - from));
      out->Put('"');
      from = quote + 1;
    }
    out->Put(text.substr(from));
    out->Put('"');
  }
}

// In XML the fo element is left open so that the children's records nest inside it, and Close must
// follow. In CSV the line is complete here.
void TreeWriter::Own(const TFolderInfo& item, bool pathUtf8, bool pathPlain) {
  if (xml) {
    out->Put("<fo "sv);
    XmlDate("tc=\""sv, item.Created());
    XmlDate("ta=\""sv, item.Accessed());
    XmlDate("tm=\""sv, item.Modified());
    XmlNumber("at=\""sv, item.Attributes());
    if (item.IsDirectory()) {
      XmlNumber("fic=\""sv, item.FileCount());
      XmlNumber("foc=\""sv, item.FolderCount());
    }
    XmlNumber("s=\""sv, item.Size());
    XmlNumber("al=\""sv, item.AllocatedSize());
    if (options.ExportOwner) {
      const QByteArray owner = Owner(item, env).toUtf8();
      out->Put("ow=\""sv);
      if (PlainAttribute(std::string_view(owner.constData(), static_cast<size_t>(owner.size()))))
        *out << owner;
      else
        *out << XmlAttribute(QString::fromUtf8(owner));
      out->Put("\" "sv);
    }
    if (options.shared) XmlNumber("rc=\""sv, options.shared->ReclaimableOf(&item));
    out->Put(">\r\n<n>\r\n"sv);
    const std::string_view name = item.NameBytes();
    if (PlainForXml(name)) {
      out->Put("<![CDATA["sv);
      out->Put(name);
      out->Put("]]>"sv);
    } else {
      *out << XmlCData(DisplayName(item));
    }
    out->Put("\r\n</n>\r\n"sv);
  } else {
    // Flags carried down the walk spare a scan of the whole path for each item.
    if (pathPlain && pathUtf8)
      out->Put(path);
    else
      CsvText(path, pathUtf8);
    for (int64_t date : {item.Created(), item.Accessed(), item.Modified()}) {
      out->Put(',');
      PutDate(date);
    }
    for (int64_t number : {int64_t{item.Attributes()}, int64_t{item.FileCount()}, int64_t{item.FolderCount()},
                           item.Size(), item.AllocatedSize()}) {
      out->Put(',');
      out->PutNumber(number);
    }
    if (options.ExportOwner) {
      out->Put(',');
      *out << CsvField(Owner(item, env));
    }
    if (options.shared) {
      out->Put(',');
      out->PutNumber(options.shared->ReclaimableOf(&item));
    }
    out->Put("\r\n"sv);
  }
}

void TreeWriter::Close() {
  if (xml) out->Put("</fo>"sv);
}

// Levels counts the top as the first level: with Levels 2 the top (depth 0) and its children
// (depth 1) are written, and depth 2 is skipped. Zero means no limit.
void TreeWriter::Item(const TFolderInfo& top, int depth, bool pathUtf8, bool pathPlain) {
  if (!Deeper(depth)) return;
  struct Frame {
    const TFolderInfo* item;
    int depth;
    bool utf8, plain;
    size_t pathSize;  // CSV: the path's length before this item's name was added
    TFolderInfo::SubfolderRange::iterator next;
  };
  std::vector<Frame> stack;
  const auto open = [&](const TFolderInfo& item, int at, bool utf8, bool plain, size_t pathSize) {
    if (pumps && env.pump) env.pump();
    Own(item, utf8, plain);
    stack.push_back({&item, at, utf8, plain, pathSize, item.Subfolders().begin()});
  };
  open(top, depth, pathUtf8, pathPlain, path.size());
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next != TFolderInfo::SubfolderRange::iterator(nullptr)) {
      const TFolderInfo& sub = **frame.next;
      // Advanced before open, whose push_back may move the stack's frames and leave this reference
      // dangling; nothing may use frame after that call.
      ++frame.next;
      if (!Deeper(frame.depth + 1)) continue;
      const size_t pathSize = path.size();
      bool utf8 = true, plain = true;
      ChildPath(*frame.item, sub, frame.utf8, frame.plain, utf8, plain);
      open(sub, frame.depth + 1, utf8, plain, pathSize);
      continue;
    }
    // Reached once per folder, when its subfolders are used up, so files follow the subfolders'
    // records.
    if (options.ExportFiles && Deeper(frame.depth + 1)) {
      for (PFolderInfo file : frame.item->Files()) {
        const size_t pathSize = path.size();
        bool utf8 = true, plain = true;
        ChildPath(*frame.item, *file, frame.utf8, frame.plain, utf8, plain);
        if (pumps && env.pump) env.pump();
        Own(*file, utf8, plain);
        Close();
        path.resize(pathSize);
      }
    }
    Close();
    // Back to the length before this folder's name, ready for its next sibling; for the top this
    // changes nothing.
    path.resize(frame.pathSize);
    stack.pop_back();
  }
}

void TreeWriter::ChildPath(const TFolderInfo& parent, const TFolderInfo& sub, bool pathUtf8, bool pathPlain, bool& utf8,
                           bool& plain) {
  if (xml) return;
  const std::string_view name = parent.NameBytes();
  // A parent name already ending in the separator, such as a root, gets no second one. The empty
  // test comes first because back() needs a character.
  if (name.empty() || name.back() != separator) path += separator;
  const std::string_view subName = sub.NameBytes();
  path += subName;
  // One bad name on the way down keeps the flag false for everything below it, since the path
  // still contains that name.
  utf8 = pathUtf8 && IsValidUtf8(subName);
  plain = pathPlain && PlainForCsv(subName);
}
