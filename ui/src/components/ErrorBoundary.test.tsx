import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

it("replaces the interface with a notice and renders it again on Try Again", () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  let failing = true;
  function Flaky() {
    if (failing) throw new Error("render blew up");
    return <p>All fine</p>;
  }
  render(
    <ErrorBoundary>
      <Flaky />
    </ErrorBoundary>,
  );
  expect(screen.getByText("Something went wrong")).toBeInTheDocument();
  expect(screen.getByText("render blew up")).toBeInTheDocument();
  expect(error.mock.calls.some((c) => c[0] === "App error boundary caught:")).toBe(true);

  // The same error again brings the notice back.
  fireEvent.click(screen.getByText("Try Again"));
  expect(screen.getByText("Something went wrong")).toBeInTheDocument();

  failing = false;
  fireEvent.click(screen.getByText("Try Again"));
  expect(screen.getByText("All fine")).toBeInTheDocument();
  error.mockRestore();
});
