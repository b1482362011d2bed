// The portfolio's two runs, scan and session index. Each run folds its progress messages into a frame-batched
// state (thousands of index messages cost one render per animation frame), folds the command's summary in after
// it resolves and turns failed after a rejection, also one that follows the "finished" message.
import { useCallback, useRef } from "react";
import { measureSince } from "../../lib/timing";
import {
  failIndex,
  failScan,
  finishIndex,
  finishScan,
  initialIndexState,
  initialScanState,
  reduceIndexEvent,
  reduceScanEvent,
  startIndex,
  startScan,
} from "../progress/progress-state";
import { useFrameState } from "../progress/use-frame-state";
import { useIndexSessionsMutation } from "./api/index-sessions";
import { useScanProjectsMutation } from "./api/scan-projects";

export function usePortfolioRuns() {
  const scanMutation = useScanProjectsMutation();
  const indexMutation = useIndexSessionsMutation();
  // Main-thread time of the current index run (folding plus drawing), reported as a User Timing measure.
  const indexCost = useRef({ started: 0, ms: 0 });
  const scan = useFrameState(initialScanState);
  const index = useFrameState(initialIndexState, (ms) => {
    indexCost.current.ms += ms;
  });

  const startScanRun = scanMutation.mutateAsync;
  const startIndexRun = indexMutation.mutateAsync;
  const { set: setScan, fold: foldScan } = scan;
  const { set: setIndex, fold: foldIndex } = index;

  const runScan = useCallback(() => {
    setScan(startScan);
    startScanRun({ onMessage: (message) => foldScan((state) => reduceScanEvent(state, message)) }).then(
      (summary) => setScan((state) => finishScan(state, summary)),
      () => setScan(failScan),
    );
  }, [setScan, foldScan, startScanRun]);

  const runIndex = useCallback(() => {
    indexCost.current = { started: performance.now(), ms: 0 };
    setIndex(startIndex);
    const onMessage = (message: unknown) => {
      const started = performance.now();
      foldIndex((state) => reduceIndexEvent(state, message));
      indexCost.current.ms += performance.now() - started;
    };
    const report = () => measureSince("vesk:index-progress", indexCost.current.started, indexCost.current.ms);
    startIndexRun({ onMessage }).then(
      (summary) => {
        setIndex((state) => finishIndex(state, summary));
        report();
      },
      () => {
        setIndex(failIndex);
        report();
      },
    );
  }, [setIndex, foldIndex, startIndexRun]);

  return {
    scanState: scan.state,
    indexState: index.state,
    scanning: scan.state.status === "scanning",
    indexing: index.state.status === "indexing",
    runScan,
    runIndex,
  };
}
