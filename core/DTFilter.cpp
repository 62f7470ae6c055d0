/*
 * Decides for a scanned entry whether the filter leaves it out. Reset gives the criteria their
 * neutral values and compiles the mask *, SetMasks turns mask text into patterns, and IsFiltered
 * holds an entry's name, size, attributes and date against what is set. An entry must meet all the
 * criteria in force to count as a match; IncludeMatches then says whether matches are kept or
 * dropped.
 */
#include "core/DTFilter.h"

#include "core/Names.h"

void TDTFilter::Reset() {
  IncludeMatches = true;
  MatchFiles = true;
  MatchFolders = true;
  SizeLow = 0;
  SizeLowUnit = 0;
  SizeHigh = 0;
  SizeHighUnit = 0;
  SizeCheck = scNone;
  AttributeMask = 0;
  AttributeCheck = acNone;
  StartDate = 0;
  EndDate = 0;
  DateCheck = dcNone;
  DateKind = dkCreated;
  Active = false;
  SetMasks(QStringLiteral("*"));
}

QStringList TDTFilter::SplitMasks(const QString& text) {
  QStringList masks;
  QString current;
  bool quoted = false;
  // Empty items are dropped here, so runs of separators add nothing: *.txt; "a b.doc" gives *.txt
  // and a b.doc.
  auto flush = [&] {
    if (!current.isEmpty()) masks << current;
    current.clear();
  };
  for (QChar c : text) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && (c == u';' || c == u' ' || c.unicode() < 0x20)) {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return masks;
}

void TDTFilter::SetMasks(const QString& text) {
  MaskText = text;
  Masks = SplitMasks(text);
  compiled_.clear();
  for (const QString& mask : Masks) {
    QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask),
                               QRegularExpression::CaseInsensitiveOption);
    // A mask that is no valid pattern (an unclosed bracket) matches its own text.
    if (!pattern.isValid())
      pattern = QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(mask)),
                                   QRegularExpression::CaseInsensitiveOption);
    compiled_.push_back(std::move(pattern));
  }
}

bool TDTFilter::MatchesMasks(const QString& name) const {
  for (const QRegularExpression& mask : compiled_)
    if (mask.match(name).hasMatch()) return true;
  // Text of blanks alone leaves no masks, and then no name matches.
  return false;
}

bool TDTFilter::IsFiltered(std::string_view name, const platform::EntryFacts& facts) const {
  if (!Active) return false;
  const uint32_t attributes = facts.attributes;
  const bool folder = attributes & platform::kAttrDirectory;
  // A kind that is switched off passes before the inversion below, so it is kept even when
  // IncludeMatches is false.
  if (folder ? !MatchFolders : !MatchFiles) return false;

  const auto fails = [&] {
    if (!MatchesMasks(NameToMatchText(name))) return true;
    // Folders skip the size criterion.
    if (!folder) {
      const int64_t size = facts.size;
      switch (SizeCheck) {
        case scEqual: if (size != SizeLow) return true; break;
        // Bounds are inclusive: with SizeLow 1000 a file of 1000 bytes meets scSmaller and
        // scGreater alike, one of 1001 fails scSmaller.
        case scSmaller: if (size > SizeLow) return true; break;
        case scGreater: if (size < SizeLow) return true; break;
        case scBetween: if (size < SizeLow || size > SizeHigh) return true; break;
        default: break;
      }
    }
    switch (AttributeCheck) {
      case acAny: if (!(attributes & AttributeMask)) return true; break;
      case acAll: if ((attributes & AttributeMask) != AttributeMask) return true; break;
      // The directory bit takes part too, so a folder fits only a mask that contains it.
      case acExactly: if (attributes != AttributeMask) return true; break;
      default: break;
    }
    const int64_t date = DateKind == dkModified ? facts.modified : DateKind == dkAccessed ? facts.accessed : facts.created;
    // A date the file system does not keep (0, as creation times mostly are here) meets
    // no date criterion.
    if (DateCheck != dcNone && date == 0) return true;
    switch (DateCheck) {
      case dcEqual: if (date != StartDate) return true; break;
      case dcOlder: if (date > StartDate) return true; break;
      case dcNewer: if (date < StartDate) return true; break;
      case dcBetween: if (date < StartDate || date > EndDate) return true; break;
      default: break;
    }
    return false;
  };
  const bool failed = fails();
  return IncludeMatches ? failed : !failed;
}
