// dirtell-startup-bench [RUNS]
// Start-up time: from starting a process to its first painted window, the median of RUNS
// (default 7) fresh processes each, the three taking turns in an order that rotates from
// round to round: the bare Qt program (dirtell-bare-window), the program's window with the
// chart hidden and with the chart shown; for the last also the time until the chart's page
// is ready, which comes after the window has painted. Runs on the display when there is
// one, else offscreen; settings in a temporary data folder. With DIRTELL_STARTUP_PHASES set,
// each variant's line is followed by the median time at which it reached each step.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/window/MainForm.h"
#include "app/charts/ChartPage.h"
#include "platform/Platform.h"
#include "app/charts/FrameCharts.h"
#include "bench/FirstPaintWatch.h"
#include "store/Setting.h"

namespace {

// The window of the program, as main() makes it; "painted" after its first paint and,
// with the chart shown, "chart" once the chart's page is ready.
int Child(int argc, char** argv, bool chart) {
  StartupPhase("main");
  platform::SkipSessionBusLaunch();
  TChartPage::PrepareProcess();
  const platform::TFontConfigWarmUp fonts;
  QApplication app(argc, argv);
  StartupPhase("application");
  TSetting settings;
  TMainForm form(settings, TCommandLine{});
  StartupPhase("built");
  StartUp(settings, form);
  form.State().SetViewChart(chart);
  StartupPhase("started");
  // The chart's own watch of the expose, installed when the window shows, runs first.
  TFirstPaintWatch watch(form, !chart);
  QObject::connect(&form.FrameCharts(), &TFrameCharts::PageReady, [] {
    std::printf("chart\n");
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  form.show();
  StartupPhase("shown");
  return app.exec();
}

struct TRun {
  double painted = -1;
  double chart = -1;
  std::vector<std::pair<std::string, double>> phases;  // ms from the start, in the order reached
};

TRun Measure(const QString& program, const QStringList& arguments) {
  TRun run;
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer clock;
  clock.start();
  const long long started = MonotonicNs();
  process.start(program, arguments);
  QByteArray pending;
  while (process.waitForReadyRead(60000)) {
    pending += process.readAllStandardOutput();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (run.painted < 0 && pending.contains("painted\n")) run.painted = ms;
    if (run.chart < 0 && pending.contains("chart\n")) run.chart = ms;
    if (process.state() == QProcess::NotRunning) break;
  }
  process.waitForFinished(60000);
  for (const QByteArray& line : pending.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() == 3 && words[0] == "phase")
      run.phases.emplace_back(words[1].toStdString(), (words[2].toLongLong() - started) / 1e6);
  }
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv, std::strcmp(argv[2], "chart") == 0);
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  QTemporaryDir data;
  qputenv("DIRTELL_DATA_DIR", data.path().toLocal8Bit());
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const QString self = QCoreApplication::applicationFilePath();
  const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/dirtell-bare-window");
  const struct {
    const char* name;
    QString program;
    QStringList arguments;
  } variants[] = {{"bare", bare, {}},
                  {"window_chart_hidden", self, {QStringLiteral("--child"), QStringLiteral("hidden")}},
                  {"window_chart_shown", self, {QStringLiteral("--child"), QStringLiteral("chart")}}};
  // The variants take turns, so that what else the machine does meanwhile falls on each alike,
  // and each round starts one further on: a start right after the chart's (a GL client) is
  // 15-30 ms quicker here, so none may always be the one that follows it.
  constexpr size_t kVariants = std::size(variants);
  std::vector<double> painted[kVariants], chart[kVariants];
  std::vector<std::pair<std::string, std::vector<double>>> phases[kVariants];  // in the order reached
  for (int i = 0; i < runs; ++i) {
    for (size_t turn = 0; turn < kVariants; ++turn) {
      const size_t v = (static_cast<size_t>(i) + turn) % kVariants;
      const TRun run = Measure(variants[v].program, variants[v].arguments);
      painted[v].push_back(run.painted);
      if (run.chart >= 0) chart[v].push_back(run.chart);
      for (const auto& [name, ms] : run.phases) {
        auto step = std::find_if(phases[v].begin(), phases[v].end(), [&](const auto& p) { return p.first == name; });
        if (step == phases[v].end()) step = phases[v].insert(step, {name, {}});
        step->second.push_back(ms);
      }
    }
  }
  double bareMs = -1;
  for (size_t v = 0; v < kVariants; ++v) {
    const auto& variant = variants[v];
    const double median = Median(painted[v]);
    if (bareMs < 0) bareMs = median;
    std::printf("%s first_paint_ms=%.1f ratio_to_bare=%.2f", variant.name, median, median / bareMs);
    if (!chart[v].empty()) std::printf(" chart_ready_ms=%.1f", Median(chart[v]));
    std::printf("\n");
    for (const auto& [name, values] : phases[v]) std::printf("  %s_ms=%.1f\n", name.c_str(), Median(values));
  }
  return 0;
}
