<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<!-- Nothing from the network: scripts from beside the page and from the page itself. -->
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self' file: 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:">
<title>Dirtell chart</title>
<style>
html, body { margin: 0; padding: 0; height: 100%; background: #FFFFFF; font-family: sans-serif; }
body { overflow-x: hidden; overflow-y: hidden; border: 1px solid #FFFFFF; box-sizing: border-box; }
#box { position: absolute; left: 4px; top: 4px; right: 4px; bottom: 4px; }
#tip { position: absolute; display: none; pointer-events: none; background: #FFFFE1; color: #000000;
       border: 1px solid #767676; padding: 3px 6px; font-size: 12px; white-space: nowrap; z-index: 10; }
</style>
<script src="chart.min.js"></script>
<script>
var data = [];
var chartGeneration = 0;
var chart = null;
var drawnGeneration = 0;

// The tooltip is HTML ("<br>" breaks the line); names in it are escaped by the program.
function showTip(context) {
  var tip = document.getElementById('tip');
  var model = context.tooltip;
  if (!model || model.opacity === 0 || !model.dataPoints || !model.dataPoints.length) { tip.style.display = 'none'; return; }
  var entry = data[model.dataPoints[0].dataIndex];
  if (!entry) { tip.style.display = 'none'; return; }
  tip.innerHTML = entry.tp;
  tip.style.display = 'block';
  var box = context.chart.canvas.getBoundingClientRect();
  var x = box.left + model.caretX + 12, y = box.top + model.caretY + 12;
  if (x + tip.offsetWidth > window.innerWidth) x = Math.max(0, window.innerWidth - tip.offsetWidth - 2);
  if (y + tip.offsetHeight > window.innerHeight) y = Math.max(0, window.innerHeight - tip.offsetHeight - 2);
  tip.style.left = x + 'px';
  tip.style.top = y + 'px';
}

function RefreshChart() {
  drawnGeneration = chartGeneration;
  if (chart) { chart.destroy(); chart = null; }
  document.getElementById('tip').style.display = 'none';
  if (typeof Chart === 'undefined' || !data.length) return;
  chart = new Chart(document.getElementById('chart'), {
    type: 'pie',
    data: {
      labels: data.map(function (e) { return e.name; }),
      datasets: [{ data: data.map(function (e) { return e.value; }),
                   backgroundColor: data.map(function (e) { return e.color; }),
                   borderColor: '#FFFFFF', borderWidth: 1 }]
    },
    options: {
      animation : true,
      responsive: true,
      maintainAspectRatio: false,
      plugins: {
        legend: { position: 'right', labels: { boxWidth: 14 } },
        tooltip: { enabled: false, external: showTip }
      },
      onClick: function (event, elements) {
        if (elements.length && window.external && window.external.ChartClicked)
          window.external.ChartClicked(elements[0].index, drawnGeneration);
      }
    }
  });
}
</script>
</head>
<body>
<div id="box"><canvas id="chart"></canvas></div>
<div id="tip"></div>
</body>
</html>
