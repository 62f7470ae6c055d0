/*
 * Checks the filter from its smallest part up to a real scan: how a mask text is split, how one
 * name meets the masks, how masks combine with size, attribute and date criteria, and what a scan
 * then counts. The table tests feed made-up entry facts straight to the filter, so they need no
 * disk. Only the last test writes files and lets a search thread consult the filter. IsFiltered
 * answers true for an entry that is rejected, so the expected values read the opposite way to
 * "matches".
 */
#include <gtest/gtest.h>

#include "support/Printers.h"

#include "core/DTFilter.h"
#include "core/SearchThread.h"
#include "platform/Platform.h"
#include "support/TempDir.h"

namespace {

// Creation time is set one unit after modification time, so a case can tell which of the two dates
// the filter compared. With both equal, a filter reading the wrong one would still pass.
platform::EntryFacts File(int64_t size, uint32_t attributes = platform::kAttrNormal, int64_t modified = 0) {
  platform::EntryFacts facts;
  facts.size = size;
  facts.attributes = attributes;
  facts.modified = modified;
  facts.created = modified + 1;
  return facts;
}

// A folder has size 0 and keeps the directory bit whatever is added, so an exact attribute check
// on 0x20 alone rejects Folder(0x20) but accepts a file with 0x20.
platform::EntryFacts Folder(uint32_t extra = 0) { return File(0, platform::kAttrDirectory | extra); }

}  // namespace

// Masks are separated by semicolons and trimmed of blanks and tabs, and empty entries are dropped.
// Quotes protect what they enclose: an opening quote without a partner runs to the end of the
// text, so the semicolon in the unbalanced case does not split it.
TEST(Filter, MaskSplitting) {
  struct Case {
    const char* text;
    QStringList masks;
  } cases[] = {
      {"*.exe; *.jpg; name*.*; ?test*.ext", {"*.exe", "*.jpg", "name*.*", "?test*.ext"}},
      {"\"my file*.txt\";*.doc", {"my file*.txt", "*.doc"}},
      {";; *.a ;\t*.b  ", {"*.a", "*.b"}},
      {"", {}},
      {"\"unbalanced *.c; d", {"unbalanced *.c; d"}},
      {"\"\";x", {"x"}},
  };
  for (const Case& k : cases) EXPECT_EQ(TDTFilter::SplitMasks(k.text), k.masks) << k.text;
}

// Matching covers the whole name and ignores letter case, also beyond ASCII. A bracket that is
// never closed stands for itself instead of opening a set.
TEST(Filter, MaskMatching) {
  TDTFilter filter;
  struct Case {
    const char* masks;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.mp3", "song.MP3", true},  {"*.mp3", "song.mp3.bak", false}, {"?test*.ext", "xtest1.ext", true},
      {"?test*.ext", "test1.ext", false}, {"[a-c]*", "Beta", true}, {"[!a-c]*", "beta", false},
      {"[!a-c]*", "delta", true},   {"file[12].txt", "file2.txt", true}, {"*", "", true},
      {"a\\b", "a\\b", true},  // a backslash is an ordinary character in a name
      {"[unclosed", "[unclosed", true}, {"[unclosed", "u", false},
      {"*.txt", "ÄRGER.TXT", true},
  };
  for (const Case& k : cases) {
    // One filter serves all rows, so SetMasks has to replace the earlier masks. If it added to
    // them, the "*" row would make the later rows that expect no match fail.
    filter.SetMasks(k.masks);
    EXPECT_EQ(filter.MatchesMasks(QString::fromUtf8(k.name)), k.matches) << k.masks << " / " << k.name;
  }
}

// Names that are not valid UTF-8 match by the rest of their characters, each invalid
// byte counting as one character.
TEST(Filter, NamesThatAreNotUtf8) {
  TDTFilter filter;
  filter.Active = true;
  platform::EntryFacts file;
  file.attributes = platform::kAttrNormal;
  const std::string name = "bad\xff\xfe.txt";
  struct Case {
    const char* masks;
    bool listed;
  } cases[] = {{"*", true}, {"*.txt", true}, {"bad??.txt", true}, {"bad?.txt", false}, {"*.doc", false}};
  for (const Case& k : cases) {
    filter.SetMasks(QString::fromLatin1(k.masks));
    // The table says whether the name is listed, hence the negation.
    EXPECT_EQ(!filter.IsFiltered(name, file), k.listed) << k.masks;
  }
}

// Limits are inclusive: "smaller than 100" still accepts 100, and "between 10 and 20" accepts both
// ends. The criteria are set by number, and each row's label tells what its number selects.
TEST(Filter, Decisions) {
  // One day in units of 100 ns: 86,400 seconds times 10,000,000.
  constexpr int64_t kDay = 864000000000LL;
  const int64_t start = 100 * kDay, end = 200 * kDay;
  struct Case {
    const char* what;
    // Runs after Active has been switched on, which lets the first row switch it off again.
    std::function<void(TDTFilter&)> setup;
    const char* name;
    // Date rows pass the modification time; the creation time follows from it. In "created
    // between", end - 1 gives a creation time of exactly end, which is still accepted. In "created
    // equal", start gives start + 1, which is rejected.
    platform::EntryFacts facts;
    bool filtered;
  } cases[] = {
      {"inactive", [](TDTFilter& f) { f.SetMasks("*.mp3"); f.Active = false; }, "a.txt", File(1), false},
      {"include mp3: other file", [](TDTFilter& f) { f.SetMasks("*.mp3"); }, "a.txt", File(1), true},
      {"include mp3: matching file", [](TDTFilter& f) { f.SetMasks("*.mp3"); }, "a.MP3", File(1), false},
      {"include mp3: folder", [](TDTFilter& f) { f.SetMasks("*.mp3"); }, "music", Folder(), true},
      {"include mp3, folders not matched", [](TDTFilter& f) { f.SetMasks("*.mp3"); f.MatchFolders = false; }, "music",
       Folder(), false},
      {"exclude tmp files", [](TDTFilter& f) { f.SetMasks("*.tmp"); f.IncludeMatches = false; f.MatchFolders = false; },
       "x.TMP", File(1), true},
      {"exclude tmp keeps others", [](TDTFilter& f) { f.SetMasks("*.tmp"); f.IncludeMatches = false; }, "x.txt", File(1),
       false},
      {"exclude tmp: folder named tmp", [](TDTFilter& f) { f.SetMasks("*.tmp"); f.IncludeMatches = false; f.MatchFolders = false; },
       "a.tmp", Folder(), false},
      {"smaller than 100: 100", [](TDTFilter& f) { f.SizeCheck = 2; f.SizeLow = 100; }, "f", File(100), false},
      {"smaller than 100: 101", [](TDTFilter& f) { f.SizeCheck = 2; f.SizeLow = 100; }, "f", File(101), true},
      {"greater than 100: 100", [](TDTFilter& f) { f.SizeCheck = 3; f.SizeLow = 100; }, "f", File(100), false},
      {"greater than 100: 99", [](TDTFilter& f) { f.SizeCheck = 3; f.SizeLow = 100; }, "f", File(99), true},
      {"between 10 and 20: 10", [](TDTFilter& f) { f.SizeCheck = 4; f.SizeLow = 10; f.SizeHigh = 20; }, "f", File(10), false},
      {"between 10 and 20: 20", [](TDTFilter& f) { f.SizeCheck = 4; f.SizeLow = 10; f.SizeHigh = 20; }, "f", File(20), false},
      {"between 10 and 20: 21", [](TDTFilter& f) { f.SizeCheck = 4; f.SizeLow = 10; f.SizeHigh = 20; }, "f", File(21), true},
      {"equal: over 4 GiB", [](TDTFilter& f) { f.SizeCheck = 1; f.SizeLow = 5LL << 30; }, "f", File((5LL << 30) + 1), true},
      {"equal: 5 GiB", [](TDTFilter& f) { f.SizeCheck = 1; f.SizeLow = 5LL << 30; }, "f", File(5LL << 30), false},
      {"size never rejects a folder", [](TDTFilter& f) { f.SizeCheck = 1; f.SizeLow = 7; }, "d", Folder(), false},
      {"exactly archive: archive+read-only", [](TDTFilter& f) { f.AttributeCheck = 3; f.AttributeMask = 0x20; }, "f",
       File(1, 0x21), true},
      {"exactly archive: archive", [](TDTFilter& f) { f.AttributeCheck = 3; f.AttributeMask = 0x20; }, "f", File(1, 0x20),
       false},
      {"exactly archive: folder", [](TDTFilter& f) { f.AttributeCheck = 3; f.AttributeMask = 0x20; }, "d", Folder(0x20), true},
      {"any of hidden/system", [](TDTFilter& f) { f.AttributeCheck = 1; f.AttributeMask = 0x6; }, "f", File(1, 0x4), false},
      {"any of hidden/system: none", [](TDTFilter& f) { f.AttributeCheck = 1; f.AttributeMask = 0x6; }, "f", File(1, 0x80),
       true},
      {"all of hidden/system", [](TDTFilter& f) { f.AttributeCheck = 2; f.AttributeMask = 0x6; }, "f", File(1, 0x4), true},
      {"modified older than start: equal", [=](TDTFilter& f) { f.DateCheck = 2; f.DateKind = 1; f.StartDate = start; }, "f",
       File(1, 0x80, start), false},
      {"modified older than start: later", [=](TDTFilter& f) { f.DateCheck = 2; f.DateKind = 1; f.StartDate = start; }, "f",
       File(1, 0x80, start + 1), true},
      {"newer than start", [=](TDTFilter& f) { f.DateCheck = 3; f.DateKind = 1; f.StartDate = start; }, "f",
       File(1, 0x80, start - 1), true},
      {"created between", [=](TDTFilter& f) { f.DateCheck = 4; f.StartDate = start; f.EndDate = end; }, "f",
       File(1, 0x80, end - 1), false},
      {"created equal to the 100 ns", [=](TDTFilter& f) { f.DateCheck = 1; f.StartDate = start; }, "f",
       File(1, 0x80, start), true},  // created is modified + 1
      {"empty masks reject everything", [](TDTFilter& f) { f.SetMasks(""); }, "f", File(1), true},
      // A date the file system does not keep meets no date criterion, even "older than".
      {"unknown date, older than", [=](TDTFilter& f) { f.DateCheck = 2; f.DateKind = 1; f.StartDate = start; }, "f",
       File(1, 0x80, 0), true},
      {"unknown date, excluded matches", [=](TDTFilter& f) { f.DateCheck = 2; f.DateKind = 1; f.StartDate = start;
                                                              // An unknown date fails the criterion, so the entry
                                                              // is no match; with IncludeMatches off, entries that
                                                              // do not match are the ones kept.
                                                              f.IncludeMatches = false; }, "f", File(1, 0x80, 0), false},
  };
  for (const Case& k : cases) {
    // A new filter for each row, because a setup changes only the fields it needs and would
    // otherwise inherit criteria from the row before.
    TDTFilter filter;
    filter.Active = true;
    k.setup(filter);
    EXPECT_EQ(filter.IsFiltered(k.name, k.facts), k.filtered) << k.what;
  }
  // An untouched filter must let entries through, and its mask list holds "*" rather than nothing,
  // since an empty list rejects everything.
  TDTFilter defaults;
  EXPECT_FALSE(defaults.IsFiltered("anything", File(1)));
  EXPECT_EQ(defaults.Masks, QStringList{"*"});
}

TEST(Filter, ScanHonoursTheFilter) {
  TempDir dir;
  dir.WriteFile("a.mp3", 10);
  dir.WriteFile("b.txt", 20);
  dir.WriteFile("music/c.MP3", 40);
  dir.WriteFile("music/d.wav", 80);
  TDTFilter filter;
  filter.Active = true;
  filter.SetMasks("*.mp3");
  // With folders exempt from the masks, the scan enters "music" although its name does not fit
  // "*.mp3".
  filter.MatchFolders = false;
  auto& fs = platform::DefaultFileSystem();
  TResultTree tree;
  TSearchThread worker(tree, dir.Path(), &filter, false, {}, fs);
  worker.Start();
  // The totals are read only after Join, when the scan can no longer change them.
  worker.Join();
  EXPECT_EQ(worker.Root()->FileCount(), 2);
  // a.mp3 with 10 bytes and music/c.MP3 with 40; the sizes differ so that a wrong file would show
  // in the sum.
  EXPECT_EQ(worker.Root()->Size(), 50);
  EXPECT_EQ(worker.Root()->FolderCount(), 1);

  filter.MatchFolders = true;  // now "music" does not match and is not entered
  // A separate tree keeps the first scan's items out of the second scan's counts.
  TResultTree second;
  TSearchThread again(second, dir.Path(), &filter, false, {}, fs);
  again.Start();
  again.Join();
  // Only a.mp3 is left: c.MP3 fits the mask, but its folder was rejected and so it is never
  // reached.
  EXPECT_EQ(again.Root()->FileCount(), 1);
  EXPECT_EQ(again.Root()->FolderCount(), 0);
}
