// The update panel's states against the fake bridge: what each answer of the updater shows and which calls each
// button makes.
import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../lib/query-client";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { UpdatePanel } from "./components/update-panel";
import { isSignatureFailure } from "./update-state";

const offer = { rid: 7, version: "0.2.0", currentVersion: "0.1.8", date: null, body: "notes" };

function renderPanel() {
  return render(
    <QueryClientProvider client={createQueryClient()}>
      <UpdatePanel />
    </QueryClientProvider>,
  );
}

function bridgeWith(check: () => unknown): FakeBridge {
  return installFakeBridge().answer("plugin:app|version", "0.1.8").on("plugin:updater|check", check);
}

const status = () => document.querySelector(".update-status");

afterEach(() => {
  vi.restoreAllMocks();
});

describe("UpdatePanel", () => {
  it("makes no update request when it opens", async () => {
    const bridge = bridgeWith(() => null);
    renderPanel();
    expect(await screen.findByText("Current version: 0.1.8")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Vesk Dashboard is up to date" })).toBeInTheDocument();
    expect(status()).toHaveTextContent(
      "You are running the latest stable version. Updates are checked only when you ask.",
    );
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(0);
  });

  it("shows a spinner on the disabled check button while it checks", async () => {
    let answer: (value: unknown) => void = () => undefined;
    bridgeWith(() => new Promise((resolve) => (answer = resolve)));
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "Check for Updates" }));
    expect(screen.getByRole("button", { name: "Check for Updates" })).toBeDisabled();
    expect(screen.getByTestId("update-check-spinner")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Checking for updates" })).toBeInTheDocument();
    answer(null);
    expect(await screen.findByRole("heading", { name: "Vesk Dashboard is up to date" })).toBeInTheDocument();
  });

  it.each([
    ["an offer", () => offer, "Update available", "Version 0.1.8 -> 0.2.0 is ready. Install it now or keep using this version."],
    ["no offer", () => null, "Vesk Dashboard is up to date", "Updates are checked only when you ask."],
    [
      "a Signature failure",
      () => Promise.reject("update Signature does not match the downloaded file"),
      "Update verification failed",
      "Update could not be verified. The dashboard will stay on the current version.",
    ],
    [
      "a failure saying verify",
      () => Promise.reject(new Error("could not verify the release")),
      "Update verification failed",
      "Update could not be verified.",
    ],
    [
      "a network failure",
      () => Promise.reject("could not reach the update server securely: certificate rejected"),
      "Update check failed",
      "Update check failed. The dashboard will keep running on this version; check your network or try again later.",
    ],
  ])("a check that ends with %s shows its state", async (_name, check, title, text) => {
    bridgeWith(check);
    renderPanel();
    await screen.findByText("Current version: 0.1.8");
    await userEvent.click(screen.getByRole("button", { name: "Check for Updates" }));
    expect(await screen.findByRole("heading", { name: title })).toBeInTheDocument();
    expect(status()).toHaveTextContent(text);
  });

  it.each([
    ["answers", (resolve: (v: unknown) => void) => resolve("0.1.8"), "Current version: 0.1.8"],
    ["fails", (_: unknown, reject: (e: unknown) => void) => reject("no version"), "Current version: Unavailable"],
  ])("names no version while the version call runs, then the one it %s with", async (_name, settle, shown) => {
    let resolve: (value: unknown) => void = () => undefined;
    let reject: (error: unknown) => void = () => undefined;
    installFakeBridge().on("plugin:app|version", () => new Promise((yes, no) => ([resolve, reject] = [yes, no])));
    renderPanel();
    expect(screen.getByRole("heading", { name: "Vesk Dashboard is up to date" })).toBeInTheDocument();
    await waitFor(() => expect(document.querySelector(".update-version")).toHaveClass("pending"));
    expect(screen.queryByText(/Unavailable/)).not.toBeInTheDocument();
    expect(document.querySelector(".update-version")).toHaveAttribute("aria-hidden", "true");
    settle(resolve, reject);
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(document.querySelector(".update-version")).not.toHaveClass("pending");
  });

  it("shows the short offer text when the running version is unknown", async () => {
    installFakeBridge()
      .on("plugin:app|version", () => Promise.reject("no version"))
      .answer("plugin:updater|check", offer);
    renderPanel();
    expect(await screen.findByText("Current version: Unavailable")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Check for Updates" }));
    expect(await screen.findByText("Version 0.2.0 is ready. Install it now or keep using this version.")).toBeInTheDocument();
  });

  it("'Later' returns to up to date without installing and releases the offer", async () => {
    const bridge = bridgeWith(() => offer).answer("plugin:resource|close", null);
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "Check for Updates" }));
    await userEvent.click(await screen.findByRole("button", { name: "Later" }));
    expect(screen.getByRole("heading", { name: "Vesk Dashboard is up to date" })).toBeInTheDocument();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
    await waitFor(() => expect(bridge.callsOf("plugin:resource|close")).toEqual([{ command: "plugin:resource|close", args: { rid: 7 } }]));
  });

  it("an install failure shows 'Installation failed' and its 'Try Again' runs a check", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const bridge = bridgeWith(() => offer).on("plugin:updater|download_and_install", () =>
      Promise.reject("the connection to the update server broke off"),
    );
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "Check for Updates" }));
    await userEvent.click(await screen.findByRole("button", { name: "Install Update" }));
    expect(await screen.findByRole("heading", { name: "Installation failed" })).toBeInTheDocument();
    expect(status()).toHaveTextContent(
      "Update install failed. The dashboard will keep running on this version; try again later.",
    );
    expect(status()).toHaveAttribute("role", "status");
    await userEvent.click(screen.getByRole("button", { name: "Try Again" }));
    await screen.findByRole("heading", { name: "Update available" });
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(2);
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
  });

  it("installs, restarts, and 'Restart Now' only restarts again; a failed restart keeps the state", async () => {
    let restarts = 0;
    const bridge = bridgeWith(() => offer)
      .answer("plugin:updater|download_and_install", null)
      .on("plugin:process|restart", () => (++restarts === 1 ? null : Promise.reject("exec failed")));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "Check for Updates" }));
    await userEvent.click(await screen.findByRole("button", { name: "Install Update" }));
    expect(await screen.findByRole("heading", { name: "Restart to finish update" })).toBeInTheDocument();
    expect(bridge.callsOf("plugin:updater|download_and_install")[0]?.args).toMatchObject({ rid: 7 });
    await userEvent.click(screen.getByRole("button", { name: "Restart Now" }));
    await waitFor(() => expect(restarts).toBe(2));
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    expect(screen.getByRole("heading", { name: "Restart to finish update" })).toBeInTheDocument();
  });

  it("without the desktop shell a check ends up to date", async () => {
    renderPanel();
    expect(await screen.findByText("Current version: Unavailable")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Check for Updates" }));
    expect(await screen.findByRole("heading", { name: "Vesk Dashboard is up to date" })).toBeInTheDocument();
  });
});

describe("isSignatureFailure", () => {
  it.each([
    ["update signature does not match", true],
    ["SIGNATURE", true],
    ["Verification failed", true],
    ["could not reach the update server securely: certificate rejected", false],
    ["update server answered 404", false],
  ])("%s -> %s", (text, expected) => {
    expect(isSignatureFailure(text)).toBe(expected);
  });
});
