// The page's one query cache. Data is stale on arrival, refetched when a view mounts, when the window becomes
// visible again and when an event or mutation refreshes its key; unused data is dropped after five minutes; a failed
// query is retried three times (1 s, 2 s, 4 s) before its view sees the error; mutations are never retried.
// These are the library's defaults, written out because the behaviour is relied on.
import { QueryClient, type QueryKey } from "@tanstack/react-query";

export const QUERY_RETRIES = 3;
export const UNUSED_DATA_MS = 300_000;

/** Wait before retry n+1 (n counted from 0): min(1000 × 2^n, 30000) ms. */
export const retryDelay = (failureCount: number) => Math.min(1000 * 2 ** failureCount, 30_000);

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 0,
        gcTime: UNUSED_DATA_MS,
        retry: QUERY_RETRIES,
        retryDelay,
        refetchOnMount: true,
        refetchOnWindowFocus: true,
      },
      mutations: { retry: false },
    },
  });
}

/**
 * Marks every query under each prefix stale and refetches the ones a mounted view uses; the refreshes run together.
 * Resolves when they have settled; never rejects (a failed refetch shows in its view).
 */
export async function refreshKeys(queryClient: QueryClient, prefixes: readonly QueryKey[]): Promise<void> {
  await Promise.all(prefixes.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

// Commands reject with plain AppError objects or the shell's text, not Error instances: errors are typed unknown
// so that every reader goes through `errorMessage`.
declare module "@tanstack/react-query" {
  interface Register {
    defaultError: unknown;
  }
}
