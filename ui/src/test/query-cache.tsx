// The query cache as the hooks' tests use it: a provider wrapper, a cache seeded with one entry per key a mutation
// may refresh, and the first key part of every entry a mutation marked stale.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createQueryClient } from "../lib/query-client";
import { queryKeys } from "../lib/query-keys";

export function wrapperFor(client: QueryClient) {
  return ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
}

export function seededClient(): QueryClient {
  const client = createQueryClient();
  const keys = [queryKeys.settings(), queryKeys.portfolio(), queryKeys.project("a-1"), queryKeys.watcherStatus()];
  for (const key of keys) client.setQueryData(key, {});
  return client;
}

export const invalidatedKeys = (client: QueryClient) =>
  client
    .getQueryCache()
    .getAll()
    .filter((query) => query.state.isInvalidated)
    .map((query) => query.queryKey[0]);
