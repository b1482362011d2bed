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
} from "../../widgets/progress/progress-state";
import { useFrameState } from "../../widgets/progress/use-frame-state";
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

  const scanBusy = useRef(false);
  const indexBusy = useRef(false);

  const runScan = useCallback(() => {
    if (scanBusy.current) return;
    scanBusy.current = true;
    setScan(startScan);
    startScanRun({ onMessage: (message) => foldScan((state) => reduceScanEvent(state, message)) }).then(
      (summary) => {
        scanBusy.current = false;
        setScan((state) => finishScan(state, summary));
      },
      () => {
        scanBusy.current = false;
        setScan(failScan);
      },
    );
  }, [setScan, foldScan, startScanRun]);

  const runIndex = useCallback(() => {
    if (indexBusy.current) return;
    indexBusy.current = true;
    indexCost.current = { started: performance.now(), ms: 0 };
    setIndex(startIndex);
    const onMessage = (message: unknown) => {
      const started = performance.now();
      foldIndex((state) => reduceIndexEvent(state, message));
      indexCost.current.ms += performance.now() - started;
    };
    const settle = () => {
      indexBusy.current = false;
      measureSince("vesk:index-progress", indexCost.current.started, indexCost.current.ms);
    };
    startIndexRun({ onMessage }).then(
      (summary) => {
        setIndex((state) => finishIndex(state, summary));
        settle();
      },
      () => {
        setIndex(failIndex);
        settle();
      },
    );
  }, [setIndex, foldIndex, startIndexRun]);

  return {
    scanState: scan.state,
    indexState: index.state,
    // A run is busy until its command settles, also after its "finished" message, so two runs of one kind
    // never fold into the same panel.
    scanning: scan.state.status === "scanning" || scanMutation.isPending,
    indexing: index.state.status === "indexing" || indexMutation.isPending,
    runScan,
    runIndex,
  };
}
