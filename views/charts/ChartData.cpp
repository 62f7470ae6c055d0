/*
 * Turns a list of sized items into the script, tooltips and spoken description of a chart.
 * ChartRowsOf first reduces the list to its largest rows, a count and a sum; BuildChartData then
 * computes shares from those and writes one script entry for each kept row, plus one for the
 * remainder where it is large enough. Names pass through cutting and escaping on the way, in an
 * order that matters: HTML entities first, script escapes last. The remaining functions adjust the
 * page template and the image's file name.
 */
#include "views/charts/ChartData.h"

#include <algorithm>
#include <cmath>

#include "core/Names.h"
#include "text/SizeText.h"

const char* const kChartColors[10] = {"#4572a7", "#aa4643", "#89a54e", "#80699b", "#92a8cd",
                                      "#db843d", "#439354", "#B97944", "#782A56", "#484848"};

namespace {

// Rounded to `digits` decimals, ties to even (the current rounding mode is to nearest).
double RoundToDigits(double value, int digits) {
  // 12.34567 with 4 digits: 123456.7 becomes 123457, then 12.3457.
  const double scale = std::pow(10.0, digits);
  return std::nearbyint(value * scale) / scale;
}

QString TwoDecimals(double value, QChar separator = u'.') {
  // QString::number writes a point whatever the locale, which script numbers need; another
  // separator is only for text that people read.
  QString text = QString::number(value, 'f', 2);
  if (separator != u'.') text.replace(u'.', separator);
  return text;
}

// Name and tooltip go in as they are, so the caller must have escaped them. The position picks the
// colour and must be below 10. Each entry ends in a comma, and BuildChartData removes the last
// one.
QString Entry(const QString& name, double share, int position, const QString& tooltip, bool rest) {
  return QStringLiteral("{name : '") + name + (rest ? QStringLiteral("' ,value : ") : QStringLiteral("',value : ")) +
         TwoDecimals(share) + QStringLiteral(", color:'") + QLatin1String(kChartColors[position]) +
         QStringLiteral("',tp : '") + tooltip + QStringLiteral("'},");
}

}  // namespace

double ChartPercent(int64_t size, int64_t total) {
  if (total <= 0) return 0;
  // 1 of 3 gives 1 / 0.03 = 33.3333.
  return RoundToDigits(static_cast<double>(size) / (static_cast<double>(total) / 100), 4);
}

QString EscapeScriptText(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'\\': out += QStringLiteral("\\\\"); break;
      case u'\'': out += QStringLiteral("\\'"); break;
      case u'"': out += QStringLiteral("\\\""); break;
      case u'`': out += QStringLiteral("\\`"); break;
      // Written as an escape so that a name holding "</script>" can't close the element the script
      // stands in.
      case u'<': out += QStringLiteral("\\x3C"); break;
      // These two separators end a line in older JavaScript, which would break a string literal.
      case 0x2028: out += QStringLiteral("\\u2028"); break;
      case 0x2029: out += QStringLiteral("\\u2029"); break;
      default:
        // A tab becomes \x09: two hex digits, padded with zero, as the \x escape demands.
        if (u < 0x20 || u == 0x7F)
          out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out;
}

QString EscapeHtmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  // One pass over the input, so the "&" of an entity just written is not escaped again.
  for (QChar c : text) {
    if (c == u'&') out += QStringLiteral("&amp;");
    else if (c == u'<') out += QStringLiteral("&lt;");
    else if (c == u'>') out += QStringLiteral("&gt;");
    else out += c;
  }
  return out;
}

QString ChartLabel(const QString& name, bool folder) {
  QString label = name;
  if (label.size() > 30) {
    // 27 units and three dots make 30, the longest label before a folder's brackets. If the 27th
    // unit is the first half of a surrogate pair, 26 are kept.
    qsizetype keep = 27;
    if (label.at(keep - 1).isHighSurrogate()) --keep;
    label = label.left(keep) + QStringLiteral("...");
  }
  return folder ? QStringLiteral("[ ") + label + QStringLiteral(" ]") : label;
}

TChartRows ChartRowsOf(const std::vector<PFolderInfo>& rows, bool onDisk) {
  TChartRows chart;
  // Only the largest few are kept, in one pass: a list of a million rows is neither copied
  // nor sorted.
  std::vector<PFolderInfo>& top = chart.largest;
  const auto larger = [onDisk](PFolderInfo a, PFolderInfo b) { return a->GetSize(onDisk) > b->GetSize(onDisk); };
  for (PFolderInfo row : rows) {
    if (!row) continue;
    // Count and sum take in every non-null row, also those not kept below; the shares and "Others"
    // depend on that.
    ++chart.listed;
    chart.sum += row->GetSize(onDisk);
    // With the list full, a row that only equals the smallest kept one is dropped, so among equal
    // sizes the earlier rows win. upper_bound keeps the same order for ties inside the list.
    if (top.size() == size_t(kChartedItems) && !larger(row, top.back())) continue;
    top.insert(std::upper_bound(top.begin(), top.end(), row, larger), row);
    if (top.size() > size_t(kChartedItems)) top.pop_back();
  }
  return chart;
}

TChartData BuildChartData(const std::vector<PFolderInfo>& rows, const TChartOptions& options,
                          const TLocaleConventions& conventions) {
  return BuildChartData(ChartRowsOf(rows, options.onDisk), options, conventions);
}

TChartData BuildChartData(const TChartRows& rows, const TChartOptions& options, const TLocaleConventions& conventions) {
  TChartData chart;
  const bool onDisk = options.onDisk;
  const size_t listed = rows.listed;
  chart.items = rows.largest;
  const std::vector<PFolderInfo>& top = chart.items;
  if (listed == 0) {
    chart.script = QStringLiteral("data = [];");
    return chart;
  }
  // A given total may differ from the rows' sum, so the shares need not add up to 100 even when
  // every row is charted.
  const int64_t total = options.total ? *options.total : rows.sum;
  const size_t count = top.size();
  const QChar tooltipSeparator = options.bar ? conventions.decimalSeparator : QChar(u'.');
  QString script = QStringLiteral("data = [");
  double sum = 0;
  for (size_t k = 0; k < count; ++k) {
    PFolderInfo item = chart.items[k];
    const double share = ChartPercent(item->GetSize(onDisk), total);
    sum += share;
    const QString name = NameForView(item->NameBytes());
    // The tooltip is HTML: the name shows as text, never as markup.
    const QString tooltip = EscapeScriptText(EscapeHtmlText(name)) + QStringLiteral("<br>") +
                            TwoDecimals(share, tooltipSeparator) + QStringLiteral("% (") +
                            FormatSize(item->GetSize(onDisk), options.unitMode, options.grouping, conventions) +
                            QStringLiteral(")");
    // Cut before escaping: a cut escaped text could end inside an escape.
    const QString label = EscapeScriptText(ChartLabel(name, item->IsDirectory()));
    script += Entry(label, share, static_cast<int>(k), tooltip, false);
    chart.description += QStringLiteral("%1: %2%\n").arg(name, TwoDecimals(share, tooltipSeparator));
  }
  // Needs at least six rows and more than half a percent left over. With shares adding up to 90,
  // "Others" gets 10.00 and a tenth of the total as its size.
  if (listed > size_t(kChartedItems - 1) && sum < 99.5) {
    const double rest = RoundToDigits(100 - sum, 2);
    const auto restSize = static_cast<int64_t>(std::nearbyint(static_cast<double>(total) / 100 * (100 - sum)));
    const QString tooltip = QStringLiteral("Others<br>") + TwoDecimals(rest) + QStringLiteral("% (") +
                            FormatSize(restSize, options.unitMode, options.grouping, conventions) + QStringLiteral(")");
    // Here count is 6, so "Others" takes the seventh colour.
    script += Entry(QStringLiteral("Others"), rest, static_cast<int>(count), tooltip, true);
    chart.description += QStringLiteral("Others: %1%\n").arg(TwoDecimals(rest));
  }
  if (script.endsWith(u',')) script.chop(1);
  script += QStringLiteral("];");
  chart.script = std::move(script);
  return chart;
}

QString ChartPageText(const QString& pageTemplate, bool animate) {
  if (animate) return pageTemplate;
  QString page = pageTemplate;
  const QString on = QStringLiteral("animation : true");
  // Only the first match is changed; a template without one is returned as it is.
  const qsizetype at = page.indexOf(on, 0, Qt::CaseInsensitive);
  if (at >= 0) page.replace(at, on.size(), QStringLiteral("animation : false"));
  return page;
}

QString ChartImageFileName(const QString& chosen) {
  // The test is exact: "chart.JPG" becomes "chart.JPG.jpg".
  return chosen.endsWith(QStringLiteral(".jpg")) ? chosen : chosen + QStringLiteral(".jpg");
}
