import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./button";
import { Dialog } from "./dialog";
import { DropdownMenu, DropdownMenuItem } from "./dropdown-menu";
import { fieldId, Input } from "./input";
import { progressPercent } from "./progress";
import { Switch } from "./switch";

describe("component kit", () => {
  it("names a field after its label", () => {
    expect(fieldId("App Password")).toBe("app-password");
    expect(fieldId("Site   URL\tlong")).toBe("site-url-long");
    render(<Input label="Site Name" />);
    expect(screen.getByLabelText("Site Name")).toHaveAttribute("id", "site-name");
  });

  it("clamps progress to 0-100 %", () => {
    expect(progressPercent(5, 10)).toBe(50);
    expect(progressPercent(15, 10)).toBe(100);
    expect(progressPercent(-1, 10)).toBe(0);
    expect(progressPercent(3, 0)).toBe(0);
  });

  it("disables a loading button", () => {
    render(<Button loading>Save</Button>);
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
  });

  it("toggles a switch from its label", () => {
    function Auto() {
      const [on, setOn] = useState(false);
      return <Switch label="Auto" checked={on} onCheckedChange={setOn} />;
    }
    render(<Auto />);
    fireEvent.click(screen.getByText("Auto"));
    expect(screen.getByRole("switch")).toHaveAttribute("aria-checked", "true");
  });

  it("closes a dialog on Escape, backdrop and its Close button, and locks the page's scroll while open", () => {
    const onOpenChange = vi.fn();
    const { rerender } = render(
      <Dialog open onOpenChange={onOpenChange}>
        <p>Body</p>
      </Dialog>,
    );
    expect(document.body.style.overflow).toBe("hidden");
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(screen.getByTestId("modal-backdrop"));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(screen.getByText("Body"));
    expect(onOpenChange.mock.calls).toEqual([[false], [false], [false]]);
    rerender(
      <Dialog open={false} onOpenChange={onOpenChange}>
        <p>Body</p>
      </Dialog>,
    );
    expect(document.body.style.overflow).toBe("");
  });

  it("opens a menu that closes on an item or a click outside; disabled items do nothing", () => {
    const onDelete = vi.fn();
    render(
      <div>
        <p>outside</p>
        <DropdownMenu>
          <DropdownMenuItem onSelect={onDelete} destructive>
            Delete Site
          </DropdownMenuItem>
          <DropdownMenuItem disabled>Reset Data</DropdownMenuItem>
        </DropdownMenu>
      </div>,
    );
    const trigger = screen.getByRole("button", { name: "More actions" });
    fireEvent.click(trigger);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(screen.getByText("Reset Data").closest("button")).toBeDisabled();
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger);
    fireEvent.click(screen.getByText("Delete Site"));
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
