// Renders the whole page at a route with a fresh query cache, as the entry script does.
import { render } from "@testing-library/react";
import { App } from "../app/app";
import { createQueryClient } from "../lib/query-client";

export function renderApp(route = "/", queryClient = createQueryClient()) {
  window.history.replaceState(null, "", route);
  const result = render(<App queryClient={queryClient} />);
  return { ...result, queryClient };
}
