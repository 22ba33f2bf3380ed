// A numeric list as plots: its values as a line when short, the lowest and
// highest value of each stretch (about one per pixel) when long, and a
// histogram of its finite values.
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";

import { ListSummary, numberOf, plural } from "./data";

function nullable(values: Array<number | string | null>): Array<number | null> {
  return values.map((value) => {
    const number = numberOf(value);
    return Number.isFinite(number) ? number : null;
  });
}

function facts(list: ListSummary): string {
  const parts = [plural(list.count, "value")];
  if (list.min !== "") parts.push(`min ${list.min}`, `max ${list.max}`);
  parts.push(plural(list.nans, "NaN"), plural(list.infinities, "infinity", "infinities"));
  return parts.join(" · ");
}

export function drawPlots(list: ListSummary, root: HTMLElement): void {
  const summary = document.createElement("p");
  summary.className = "list-facts";
  summary.textContent = facts(list);
  root.append(summary);
  const width = Math.max(280, root.clientWidth - 16);
  if (list.values.length > 0 || list.envelope_min.length > 0) {
    const values = document.createElement("div");
    values.className = "plot plot-values";
    root.append(values);
    if (list.values.length > 0) {
      const x = list.values.map((_, index) => index);
      new uPlot({
        width, height: 180, title: "values",
        scales: { x: { time: false } }, axes: [{}, { size: 70 }],
        series: [{ label: "index" }, { label: "value", stroke: "#4e79a7", points: { show: list.values.length < 64 } }],
      }, [x, nullable(list.values)], values);
    } else {
      const buckets = list.envelope_min.length;
      const x = list.envelope_min.map((_, index) => Math.floor((index * list.count) / buckets));
      const series: uPlot.Series[] = [
        { label: "from index" },
        { label: "min", stroke: "#4e79a7" },
        { label: "max", stroke: "#e15759" },
      ];
      const data: uPlot.AlignedData = [x, nullable(list.envelope_min), nullable(list.envelope_max)];
      const axes: uPlot.Axis[] = [{}, { size: 70 }];
      // Where NaNs are, on a scale of their own: a run of them shows as a plateau.
      if (list.nans > 0) {
        series.push({ label: "NaNs", stroke: "#b07aa1", scale: "nans", points: { show: false } });
        data.push(list.envelope_nans);
        axes.push({ scale: "nans", side: 1, grid: { show: false } });
      }
      new uPlot({
        width, height: 180, title: `lowest and highest of each of ${buckets} stretches`,
        scales: { x: { time: false } }, series, axes,
        bands: [{ series: [2, 1], fill: "rgba(78,121,167,0.25)" }],
      }, data, values);
    }
  }
  if (list.histogram.length > 0) {
    const histogram = document.createElement("div");
    histogram.className = "plot plot-histogram";
    root.append(histogram);
    const bins = list.histogram.length;
    const step = (list.high - list.low) / bins;
    const x = list.histogram.map((_, index) => list.low + index * step);
    const bars = uPlot.paths.bars ? uPlot.paths.bars({ size: [0.9, Infinity], align: 1 }) : undefined;
    new uPlot({
      width, height: 160, title: "histogram of the finite values",
      scales: { x: { time: false, range: bins === 1 ? [list.low - 1, list.low + 1] : [list.low, list.high] } },
      axes: [{}, { size: 70 }],
      series: [{ label: "from" }, { label: "count", stroke: "#59a14f", fill: "rgba(89,161,79,0.5)", paths: bars, points: { show: false } }],
    }, [x, list.histogram], histogram);
  }
}
