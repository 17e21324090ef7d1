import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, expect, it } from "vitest";
import { resetToasts, toastError, toastSuccess } from "../lib/toast";
import { Toaster } from "./Toaster";

beforeEach(() => resetToasts());

it("lists toasts oldest on top with their icon, title and description; close removes one", () => {
  render(<Toaster />);
  act(() => {
    toastSuccess("Saved", "Your AI configuration has been saved");
    toastError("Save Failed", "Database error: locked");
  });
  const toasts = screen.getAllByRole("status");
  expect(toasts.map((t) => t.textContent)).toEqual([
    expect.stringContaining("Saved"),
    expect.stringContaining("Database error: locked"),
  ]);
  expect(toasts[0].querySelector("[aria-label=success]")).not.toBeNull();
  expect(toasts[1].querySelector("[aria-label=error]")).not.toBeNull();
  fireEvent.click(toasts[0].querySelector("button")!);
  expect(screen.getAllByRole("status")).toHaveLength(1);
});
