// User Timing marks of the page, read by the front-end benchmark through the WebDriver harness. A web view
// without the measure options form simply records nothing; timing never breaks a view.

/** Records a measure named `name` from `start` (a performance.now() value) to now, or over `duration` ms. */
export function measureSince(name: string, start: number, duration?: number): void {
  try {
    performance.measure(name, duration === undefined ? { start, end: performance.now() } : { start, duration });
  } catch {
    // Timing is only for the benchmark.
  }
}

/** Records a mark now. */
export function mark(name: string): void {
  try {
    performance.mark(name);
  } catch {
    // Timing is only for the benchmark.
  }
}
