// The page from the outside in: the query cache, the theme host (which also subscribes to the backend's events once
// the first render is done), the history router and the shell. A route change draws the new view in one pass rather
// than as an interruptible transition: no view suspends, and a view of hundreds of cards or rows is drawn sooner
// without the transition's yields.
import { useEffect } from "react";
import { QueryClientProvider, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { BrowserRouter } from "react-router";
import { subscribeAppEvents } from "../lib/events";
import { useTheme } from "../lib/theme";
import { AppShell } from "./app-shell";

function ThemeHost() {
  const queryClient = useQueryClient();
  const { themeMode, setThemeMode } = useTheme();

  useEffect(() => subscribeAppEvents(queryClient), [queryClient]);

  return (
    <BrowserRouter useTransitions={false}>
      <AppShell themeMode={themeMode} onThemeModeChange={setThemeMode} />
    </BrowserRouter>
  );
}

export function App({ queryClient }: { queryClient: QueryClient }) {
  return (
    <QueryClientProvider client={queryClient}>
      <ThemeHost />
    </QueryClientProvider>
  );
}
