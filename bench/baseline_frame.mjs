// The view benchmarks' baseline: one attribute set on the page to its painted frame (the frame after the next
// animation frame), so that figures from a loaded machine can be told apart from a slow view.
export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `runs` baseline frames in milliseconds, 100 ms apart.
export async function baselineFrames(app, runs) {
  const frames = [];
  for (let run = 0; run < runs; run += 1) {
    frames.push(await app.executeAsync((n, done) => {
      const at = performance.now();
      document.body.setAttribute(`data-bench-${n}`, "");
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - at), 0));
    }, run));
    await sleep(100);
  }
  return frames;
}
