import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./button";
import { Checkbox } from "./checkbox";
import { RadioGroup, RadioGroupItem } from "./radio-group";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";

describe("shared primitives", () => {
  it("Button carries its slot, variant and size (defaults when none is given) and can lend them to a link", () => {
    render(
      <>
        <Button>Save Settings</Button>
        <Button variant="outline" size="icon-sm" aria-label="Remove Root" disabled />
        <Button asChild variant="link">
          <a href="/settings">Settings</a>
        </Button>
      </>,
    );
    const save = screen.getByRole("button", { name: "Save Settings" });
    expect(save).toHaveAttribute("data-slot", "button");
    expect(save).toHaveAttribute("data-variant", "default");
    expect(save).toHaveAttribute("data-size", "default");
    expect(save).toHaveAttribute("type", "button");
    expect(screen.getByRole("button", { name: "Remove Root" })).toBeDisabled();
    expect(screen.getByRole("link", { name: "Settings" })).toHaveAttribute("data-variant", "link");
  });

  it("Checkbox and RadioGroup report the user's choice", async () => {
    const onChecked = vi.fn();
    const onValue = vi.fn();
    render(
      <>
        <label>
          <Checkbox onCheckedChange={onChecked} /> Launch on login
        </label>
        <RadioGroup defaultValue="recent_activity" onValueChange={onValue} aria-label="Sort order">
          <RadioGroupItem value="recent_activity" aria-label="Recent activity" />
          <RadioGroupItem value="name" aria-label="Name" />
        </RadioGroup>
      </>,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("checkbox", { name: "Launch on login" }));
    expect(onChecked).toHaveBeenCalledWith(true);
    await user.click(screen.getByRole("radio", { name: "Name" }));
    expect(onValue).toHaveBeenCalledWith("name");
    expect(screen.getByRole("radio", { name: "Name" })).toBeChecked();
  });

  it("Checkbox: controlled, Space but not Enter, disabled, and inside a form without a mirrored input", async () => {
    const onChecked = vi.fn();
    const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <label>
          <Checkbox checked onCheckedChange={onChecked} /> Alpha
        </label>
        <label>
          <Checkbox checked={false} disabled onCheckedChange={onChecked} /> Index tool usage
        </label>
      </form>,
    );
    const user = userEvent.setup();
    const alpha = screen.getByRole("checkbox", { name: "Alpha" });
    expect(alpha).toBeChecked();
    expect(alpha).toHaveAttribute("data-state", "checked");
    await user.click(screen.getByText("Alpha"));
    expect(onChecked).toHaveBeenLastCalledWith(false);
    // Controlled: the box shows what it is given until the owner changes it.
    expect(alpha).toBeChecked();
    alpha.focus();
    await user.keyboard("{Enter}");
    expect(onChecked).toHaveBeenCalledTimes(1);
    expect(onSubmit).not.toHaveBeenCalled();
    await user.keyboard(" ");
    expect(onChecked).toHaveBeenCalledTimes(2);
    await user.click(screen.getByRole("checkbox", { name: "Index tool usage" }));
    expect(onChecked).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("checkbox", { name: "Index tool usage" })).not.toBeChecked();
    expect(document.querySelectorAll("input")).toHaveLength(0);
  });

  it("Tabs show the panel of the chosen tab", async () => {
    render(
      <Tabs defaultValue="overview">
        <TabsList>
          <TabsTrigger value="overview">Overview</TabsTrigger>
          <TabsTrigger value="sessions">Sessions</TabsTrigger>
        </TabsList>
        <TabsContent value="overview">Overview panel</TabsContent>
        <TabsContent value="sessions">Sessions panel</TabsContent>
      </Tabs>,
    );
    expect(screen.getByRole("tabpanel")).toHaveTextContent("Overview panel");
    await userEvent.setup().click(screen.getByRole("tab", { name: "Sessions" }));
    expect(screen.getByRole("tabpanel")).toHaveTextContent("Sessions panel");
  });
});
