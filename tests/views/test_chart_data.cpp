#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/Helpers.h"
#include "text/SizeText.h"
#include "views/charts/ChartData.h"

namespace {

struct TRow {
  std::string name;
  int64_t size;
  bool folder = false;
};

const TLocaleConventions& Conventions() {
  static const TLocaleConventions conventions = [] {
    TLocaleConventions c;
    c.decimalSeparator = u',';
    c.thousandsSeparator = u'.';
    return c;
  }();
  return conventions;
}

QString Entry(const QString& label, const char* share, int colour, const QString& tip, int64_t size) {
  return QStringLiteral("{name : '%1',value : %2, color:'%3',tp : '%4<br>%2% (%5)'}")
      .arg(label, QLatin1String(share), QLatin1String(kChartColors[colour]), tip, FormatSize(size, 0, true, Conventions()));
}

struct TCase {
  const char* what;
  std::vector<TRow> rows;
  std::vector<QString> expected;  // every piece appears in the script, in this order
  QString exact;                  // the whole script, when given
  size_t charted;
};

}  // namespace

// The data script of a list: shares, colours, labels, "Others", escaping of hostile names.
TEST(ChartData, ScriptTable) {
  const std::string longName(40, 'x');
  const std::vector<TRow> tenEqual = [] {
    std::vector<TRow> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({"f" + std::to_string(i), 100});
    return rows;
  }();
  const std::vector<TCase> cases = {
      {"three items, no Others",
       {{"a", 50}, {"b", 20}, {"c", 30}},
       {},
       QStringLiteral("data = [") + Entry("a", "50.00", 0, "a", 50) + "," + Entry("c", "30.00", 1, "c", 30) + "," +
           Entry("b", "20.00", 2, "b", 20) + "];",
       3},
      {"ten equal items: six and Others of 40",
       tenEqual,
       {Entry("f0", "10.00", 0, "f0", 100), Entry("f5", "10.00", 5, "f5", 100),
        QStringLiteral("{name : 'Others' ,value : 40.00, color:'#439354',tp : 'Others<br>40.00% (%1)'}]")
            .arg(FormatSize(400, 0, true, Conventions()))},
       {},
       6},
      {"exactly six: no Others",
       {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}},
       {QStringLiteral("color:'#db843d'")},
       {},
       6},
      {"a long name cut to 27 and dots, the tooltip keeps it",
       {{longName, 10}},
       {QStringLiteral("{name : '") + QString(27, u'x') + "...'", "tp : '" + QString::fromStdString(longName) + "<br>"},
       {},
       1},
      {"a folder's label in brackets", {{"docs", 10, true}}, {QStringLiteral("{name : '[ docs ]'"), "tp : 'docs<br>"}, {}, 1},
      {"O'Brien", {{"O'Brien", 10}}, {QStringLiteral("{name : 'O\\'Brien'"), QStringLiteral("tp : 'O\\'Brien<br>")}, {}, 1},
      {"empty list", {}, {}, QStringLiteral("data = [];"), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TResultTree tree;
    TFolderItem* root = AddDir(tree, nullptr, "/");
    std::vector<PFolderInfo> rows;
    for (const TRow& row : c.rows) {
      if (row.folder) {
        TFolderItem* dir = AddDir(tree, root, row.name);
        AddTestFile(dir, "inner", row.size);
        rows.push_back(dir);
      } else {
        rows.push_back(AddTestFile(root, row.name, row.size));
      }
    }
    TChartOptions options;
    options.unitMode = 0;
    const TChartData data = BuildChartData(rows, options, Conventions());
    EXPECT_EQ(data.items.size(), c.charted);
    if (!c.exact.isEmpty()) {
      EXPECT_EQ(data.script, c.exact);
    }
    qsizetype from = 0;
    for (const QString& piece : c.expected) {
      const qsizetype at = data.script.indexOf(piece, from);
      EXPECT_GE(at, 0) << piece.toStdString() << "\n in " << data.script.toStdString();
      if (at >= 0) from = at + piece.size();
    }
    if (c.rows.size() == 6) {
      EXPECT_FALSE(data.script.contains(QStringLiteral("Others")));
    }
  }
}

// Names are outside input: none can end the script string, the script element or the
// tooltip's text, whatever it holds; what is shown stays the name.
TEST(ChartData, HostileNamesStayText) {
  const std::vector<std::string> names = {"a\\');alert(1)//", "<img src=x onerror=alert(1)>", "x</script><script>y",
                                          "line\nbreak", "tick`${1}`", "sep\xE2\x80\xA8line", "q\"uote"};
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const TChartData data = BuildChartData({AddTestFile(root, name, 5)}, {}, Conventions());
    const QString& script = data.script;
    // Inside each single-quoted string every quote and backslash is escaped: taking the
    // escapes out leaves exactly the quotes of the entry's own syntax.
    QString plain = script;
    plain.remove(QRegularExpression(QStringLiteral(R"(\\.)")));
    EXPECT_EQ(plain.count(u'\''), 6) << script.toStdString();
    for (const char* never : {"<img", "</script", "\n", "`$"}) EXPECT_FALSE(plain.contains(QLatin1String(never)));
    EXPECT_FALSE(script.contains(QChar(0x2028)));
  }
  EXPECT_EQ(EscapeScriptText(QStringLiteral("a\\b'c\"d`e<f\n")), QStringLiteral("a\\\\b\\'c\\\"d\\`e\\x3Cf\\x0a"));
  EXPECT_EQ(EscapeHtmlText(QStringLiteral("<b>&amp;</b>")), QStringLiteral("&lt;b&gt;&amp;amp;&lt;/b&gt;"));
  // The label is cut before escaping (never inside an escape) and never inside a pair.
  const QString quotes(40, u'\'');
  EXPECT_EQ(EscapeScriptText(ChartLabel(quotes, false)), QString(27, u'\'').replace(u'\'', QStringLiteral("\\'")) + "...");
  const QString pairs = QString(26, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(10, u'y');
  EXPECT_EQ(ChartLabel(pairs, false), QString(26, u'x') + "...");
}

TEST(ChartData, PercentPageAndImageNameRules) {
  EXPECT_EQ(ChartPercent(1, 3), 33.3333);
  EXPECT_EQ(ChartPercent(5, 0), 0);
  EXPECT_EQ(ChartPercent(5, -1), 0);
  // Animation off replaces the first occurrence only, in any letter case; a template
  // without it is written unchanged.
  EXPECT_EQ(ChartPageText(QStringLiteral("x Animation : TRUE y animation : true"), false),
            QStringLiteral("x animation : false y animation : true"));
  EXPECT_EQ(ChartPageText(QStringLiteral("animation : true"), true), QStringLiteral("animation : true"));
  EXPECT_EQ(ChartPageText(QStringLiteral("animation: true"), false), QStringLiteral("animation: true"));
  EXPECT_EQ(ChartImageFileName(QStringLiteral("chart.JPG")), QStringLiteral("chart.JPG.jpg"));
  EXPECT_EQ(ChartImageFileName(QStringLiteral("chart.jpg")), QStringLiteral("chart.jpg"));
  EXPECT_EQ(ChartImageFileName(QStringLiteral("chart")), QStringLiteral("chart.jpg"));
}

// The bar chart's tooltip prints the share with the locale's separator; shares of a given
// total (a report) rather than of the rows.
TEST(ChartData, BarSeparatorAndGivenTotal) {
  TResultTree tree;
  TFolderItem* root = AddDir(tree, nullptr, "/");
  const std::vector<PFolderInfo> rows = {AddTestFile(root, "a", 25), AddTestFile(root, "b", 25)};
  TChartOptions options;
  options.bar = true;
  options.total = 200;
  const TChartData data = BuildChartData(rows, options, Conventions());
  EXPECT_TRUE(data.script.contains(QStringLiteral("value : 12.50,"))) << data.script.toStdString();
  EXPECT_TRUE(data.script.contains(QStringLiteral("<br>12,50% ("))) << data.script.toStdString();
  EXPECT_FALSE(data.script.contains(QStringLiteral("Others")));
}
