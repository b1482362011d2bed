// Axis labels of the drawn charts as the window lays them out: runs in the page and returns every problem it finds,
// so a test can assert an empty list. A problem is a label that overlaps another label of the same axis or reaches
// outside its chart's drawing (clipped), measured from the drawn text boxes, not from what the code meant to draw.
// A chart redraws at its box's new width a moment after the box changed (the window resized): while one still shows
// the drawing of its old width, nothing is measured and the answer is null, so a test waits with app.waitFor.
export function chartLabelProblems() {
  const plots = Array.from(document.querySelectorAll(".chart-plot"));
  const contentWidth = (plot) => {
    const style = getComputedStyle(plot);
    const edges = ["borderLeftWidth", "borderRightWidth", "paddingLeft", "paddingRight"]
      .reduce((sum, name) => sum + parseFloat(style[name]), 0);
    return Math.max(0, Math.floor(plot.getBoundingClientRect().width - edges));
  };
  const stale = plots.some((plot) => {
    const svg = plot.querySelector("svg");
    return svg ? Number(svg.getAttribute("width")) !== contentWidth(plot) : contentWidth(plot) > 0;
  });
  if (stale) return null;
  const problems = [];
  let labels = 0;
  for (const plot of plots) {
    const svg = plot.querySelector("svg");
    if (!svg) continue;
    const name = plot.getAttribute("aria-label");
    const frame = svg.getBoundingClientRect();
    for (const axis of svg.querySelectorAll(".chart-plot-category-axis, .chart-plot-value-axis")) {
      const boxes = Array.from(axis.querySelectorAll("text"), (text) => ({ text: text.textContent, box: text.getBoundingClientRect() }));
      labels += boxes.length;
      for (const { text, box } of boxes) {
        if (box.width === 0) problems.push(`${name}: "${text}" is not drawn`);
        if (box.left < frame.left - 0.5 || box.right > frame.right + 0.5 || box.top < frame.top - 0.5 || box.bottom > frame.bottom + 0.5) {
          problems.push(`${name}: "${text}" leaves the drawing`);
        }
      }
      for (let i = 0; i < boxes.length; i += 1) {
        for (let j = i + 1; j < boxes.length; j += 1) {
          const a = boxes[i].box;
          const b = boxes[j].box;
          if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
            problems.push(`${name}: "${boxes[i].text}" overlaps "${boxes[j].text}"`);
          }
        }
      }
    }
  }
  return { labels, problems };
}
