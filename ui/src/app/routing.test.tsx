import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fake-bridge";
import { bootStatus, portfolioOf, portfolioProject, projectSummary } from "../test/fixtures";
import { renderApp } from "../test/render-app";

function nav() {
  return screen.getByRole("navigation", { name: "Main" });
}

describe("routes and navigation", () => {
  it("opens on the portfolio inside the shell, with the brand, three links and the theme switch", async () => {
    installFakeBridge()
      .answer("get_boot_status", bootStatus)
      .answer("get_portfolio", portfolioOf([portfolioProject("p-1", "alpha")]));
    const { container } = renderApp("/");

    expect(container.querySelector("main.app-shell")).not.toBeNull();
    expect(within(nav()).getByRole("img", { name: "Vesk Dashboard" })).toBeInTheDocument();
    const links = within(nav()).getAllByRole("link");
    expect(links.map((link) => [link.textContent, link.getAttribute("href")])).toEqual([
      ["Portfolio", "/"],
      ["Sessions", "/sessions"],
      ["Settings", "/settings"],
    ]);
    expect(within(nav()).getByRole("group", { name: "Theme mode" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 1, name: "Portfolio" })).toBeInTheDocument();
    expect(within(nav()).getByRole("link", { name: "Portfolio" })).toHaveClass("nav-link", "active");
    // The view shows the portfolio it read through the bridge.
    expect(await screen.findByRole("link", { name: "alpha" })).toHaveAttribute("href", "/project/p-1");
    expect(screen.getByText("1 visible projects")).toBeInTheDocument();
  });

  it("moves between the four views through the links and marks only the current one active", async () => {
    installFakeBridge().answer("get_boot_status", bootStatus);
    renderApp("/");
    const user = userEvent.setup();

    await user.click(within(nav()).getByRole("link", { name: "Sessions" }));
    expect(window.location.pathname).toBe("/sessions");
    expect(screen.getByRole("heading", { level: 1, name: "Sessions" })).toBeInTheDocument();
    expect(within(nav()).getByRole("link", { name: "Portfolio" })).not.toHaveClass("active");
    expect(within(nav()).getByRole("link", { name: "Sessions" })).toHaveClass("active");

    await user.click(within(nav()).getByRole("link", { name: "Settings" }));
    expect(screen.getByRole("heading", { level: 1, name: "Settings" })).toBeInTheDocument();
    expect(screen.getByText("Routine controls first; destructive maintenance stays separated.")).toBeInTheDocument();

    await user.click(within(nav()).getByRole("link", { name: "Portfolio" }));
    expect(window.location.pathname).toBe("/");
    expect(screen.getByRole("heading", { level: 1, name: "Portfolio" })).toBeInTheDocument();
  });

  it("reads the project id from an encoded path and asks for exactly that project", async () => {
    const id = "my app?#1";
    const bridge = installFakeBridge().on("get_project", (args) => projectSummary(String(args.projectId), "My App"));
    renderApp(`/project/${encodeURIComponent(id)}`);

    expect(await screen.findByRole("heading", { level: 1, name: "My App" })).toBeInTheDocument();
    expect(bridge.callsOf("get_project").map((call) => call.args)).toEqual([{ projectId: id }]);
    expect(within(nav()).queryByRole("link", { current: "page" })).toBeNull();
  });

  it("renders texts from planning files as text, never as markup", async () => {
    const name = "<img src=x onerror=alert(1)>";
    installFakeBridge().answer("get_project", projectSummary("p-1", name));
    const { container } = renderApp("/project/p-1");
    expect(await screen.findByRole("heading", { level: 1, name })).toBeInTheDocument();
    expect(container.querySelector("img")).toBeNull();
  });

  it("shows only the navigation bar on a path without a view", () => {
    installFakeBridge();
    const { container } = renderApp("/nowhere");
    expect(nav()).toBeInTheDocument();
    expect(container.querySelector(".app-view")).toBeEmptyDOMElement();
  });
});
