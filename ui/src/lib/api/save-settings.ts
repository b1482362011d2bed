import { useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../bridge";
import { refreshKeys } from "../query-client";
import { queryKeys } from "../query-keys";
import type { AppSettings, SettingsInput } from "../../types/api";

/** Sends the whole record; resolves with the record as stored (normalised), which is what a view should show. */
export const saveSettings = (input: SettingsInput) => invoke<AppSettings>("save_settings", { input });

/** The one settings mutation every view shares (portfolio "Hide Project", settings form, sessions default range). */
export function useSaveSettingsMutation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: ["saveSettings"],
    mutationFn: saveSettings,
    onSuccess: () => {
      void refreshKeys(queryClient, [queryKeys.settings(), queryKeys.portfolio(), queryKeys.projectAll()]);
    },
  });
}
