import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetToasts } from "../../lib/toast";
import type { ApplyPreview, ApplyResult, OpportunityResponse } from "../../lib/types";
import { installFakeBridge, removeFakeBridge, type FakeHandler } from "../../../test/fakeBridge";
import { deferred, emit, failing, opportunity, page, pluginStatus, site } from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";

const A = site("a", { name: "Alpha", base_url: "https://alpha.example" });
const B = site("b", { name: "Beta", base_url: "https://beta.example/" });

const toast = (title: string) => screen.findByText(title, { selector: "[role=status] p" });
const row = (keyword: string) => screen.getByText(keyword, { selector: "code" }).closest("tr")!;
const findRow = async (keyword: string) => (await screen.findByText(keyword, { selector: "code" })).closest("tr")!;
const button = (keyword: string, name: string) => within(row(keyword)).getByRole("button", { name });
const hintOf = (element: HTMLElement) => element.parentElement!.getAttribute("title");
const sheet = () => within(screen.getByRole("dialog"));

const applied = (id: string, fields: Partial<ApplyResult> = {}): ApplyResult => ({
  opportunity_id: id,
  success: true,
  message: "Link applied successfully",
  applied_at: "2025-06-01T10:00:00+00:00",
  ...fields,
});

const previewOf = (id: string, fields: Partial<ApplyPreview> = {}): ApplyPreview => ({
  opportunity_id: id,
  source_post_id: 1,
  source_post_title: `Source ${id}`,
  target_url: "https://alpha.example/target/",
  keyword: `anchor ${id}`,
  original_excerpt: "...read about anchor and more...",
  modified_excerpt: '...read about <a href="https://alpha.example/target/">anchor</a> and more...',
  can_apply: true,
  error: null,
  ...fields,
});

// A backend that serves `items` ten at a time from the listing's own arguments.
function backend(items: OpportunityResponse[], overrides: Record<string, FakeHandler> = {}) {
  return installFakeBridge({
    get_sites: () => [A, B],
    get_plugin_status: () => pluginStatus(true),
    get_opportunities: ({ status, page: pageNumber, perPage }) => {
      const matching = items.filter((item) => status === undefined || item.status === status);
      const n = perPage as number;
      const p = pageNumber as number;
      return { ...page(matching.slice((p - 1) * n, p * n), matching.length, p), per_page: n };
    },
    ...overrides,
  });
}

beforeEach(() => resetToasts());
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeBridge();
});

describe("listing", () => {
  it("lists the first site's opportunities best first, ten per page, without a status for All Status", async () => {
    const bridge = backend([
      opportunity("o1", { score: 0.91, status: "pending" }),
      opportunity("o2", { score: 0.456, status: "approved" }),
      opportunity("o3", { score: null, status: "deleted" }),
    ]);
    renderApp({ page: "opportunities" });
    expect(await findRow("anchor o1")).toBeInTheDocument();
    expect(screen.getByText("Link Opportunities", { selector: "h1" })).toBeInTheDocument();
    expect(screen.getByText("Review and apply AI-detected internal linking suggestions")).toBeInTheDocument();
    expect(bridge.callsOf("get_opportunities")).toEqual([{ siteId: "a", page: 1, perPage: 10 }]);
    expect(bridge.callsOf("get_plugin_status")).toEqual([{ siteId: "a" }]);
    expect(screen.getByText("3 total")).toBeInTheDocument();
    expect(screen.getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual([
      "Source",
      "Target",
      "Anchor Text",
      "Score",
      "Status",
      "Actions",
    ]);
    expect(within(row("anchor o1")).getByText("91%").className).toContain("text-success");
    expect(within(row("anchor o2")).getByText("46%").className).toContain("text-warning");
    expect(within(row("anchor o3")).getByText("-")).toBeInTheDocument();
    expect(within(row("anchor o1")).getByText("Pending")).toBeInTheDocument();
    expect(within(row("anchor o3")).getByText("Deleted")).toBeInTheDocument();
    expect(within(row("anchor o3")).queryAllByRole("button")).toHaveLength(0);
    expect(within(row("anchor o1")).getByRole("link", { name: "Source o1" })).toHaveAttribute(
      "href",
      "https://blog.example/source-o1/",
    );
    expect(within(row("anchor o1")).getByText("/source-o1")).toBeInTheDocument();
    expect(screen.queryByText(/^Showing/)).toBeNull(); // one page only
    expect(screen.queryByText(/^Apply Page/)).toBeInTheDocument(); // o2 is approved
  });

  it("shows the site the page was opened for, not the first one", async () => {
    const bridge = backend([opportunity("o1")]);
    renderApp({ page: "opportunities", params: { siteId: "b" } });
    await findRow("anchor o1");
    expect(bridge.callsOf("get_opportunities")).toEqual([{ siteId: "b", page: 1, perPage: 10 }]);
    expect(screen.getByLabelText("Site")).toHaveValue("b");
  });

  it("pages through the command and starts again at page 1 when the filter changes", async () => {
    const items = Array.from({ length: 25 }, (_, i) => opportunity(`o${i + 1}`, { status: i % 2 ? "approved" : "pending" }));
    const bridge = backend(items);
    renderApp({ page: "opportunities" });
    await findRow("anchor o1");
    expect(screen.getByText("Showing 1-10 of 25")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous page" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    fireEvent.click(await screen.findByRole("button", { name: "Next page" }));
    expect(await findRow("anchor o21")).toBeInTheDocument();
    expect(screen.getByText("Showing 21-25 of 25")).toBeInTheDocument();
    expect(screen.getByText("3 / 3")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Next page" })).toBeDisabled();
    expect(screen.getAllByRole("row")).toHaveLength(6);
    // Never more than one page was asked for.
    expect(bridge.callsOf("get_opportunities").map((args) => [args.page, args.perPage])).toEqual([
      [1, 10],
      [2, 10],
      [3, 10],
    ]);

    fireEvent.change(screen.getByLabelText("Status"), { target: { value: "approved" } });
    expect(await findRow("anchor o2")).toBeInTheDocument();
    expect(bridge.callsOf("get_opportunities").at(-1)).toEqual({ siteId: "a", status: "approved", page: 1, perPage: 10 });
    expect(Array.from(screen.getByLabelText("Status").querySelectorAll("option")).map((o) => o.textContent)).toEqual([
      "All Status",
      "Pending",
      "Approved",
      "Rejected",
      "Applied",
    ]);
  });

  it("moves to the last page when the current one no longer exists", async () => {
    const items = Array.from({ length: 21 }, (_, i) => opportunity(`o${i + 1}`, { status: "approved" }));
    const bridge = backend(items, {
      apply_opportunities_batch: ({ opportunityIds }) => {
        for (const id of opportunityIds as string[]) items.splice(items.findIndex((item) => item.id === id), 1);
        return { total: 1, succeeded: 1, failed: 0, results: [] };
      },
    });
    renderApp({ page: "opportunities" });
    await findRow("anchor o1");
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    fireEvent.click(await screen.findByRole("button", { name: "Next page" }));
    await findRow("anchor o21");
    fireEvent.change(screen.getByLabelText("Status"), { target: { value: "approved" } });
    await findRow("anchor o1");
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    fireEvent.click(await screen.findByRole("button", { name: "Next page" }));
    fireEvent.click(await screen.findByText("Apply Page (1)"));
    // Page 3 is gone once o21 is applied: the page shows page 2 of 2.
    expect(await screen.findByText("2 / 2")).toBeInTheDocument();
    expect(await findRow("anchor o20")).toBeInTheDocument();
    expect(bridge.callsOf("get_opportunities").at(-1)).toMatchObject({ status: "approved", page: 2 });
  });

  it("shows the empty states", async () => {
    backend([], { get_opportunities: failing("Database error: locked") });
    renderApp({ page: "opportunities" });
    expect(await screen.findByText("No opportunities found")).toBeInTheDocument();
    expect(screen.getByText("Run analysis from the Sites page to find internal linking opportunities")).toBeInTheDocument();
    expect(screen.getByText("0 total")).toBeInTheDocument();
    removeFakeBridge();
  });

  it("asks for a site first when none is connected", async () => {
    const bridge = installFakeBridge({ get_sites: () => [] });
    renderApp({ page: "opportunities" });
    expect(await screen.findByText("No sites connected")).toBeInTheDocument();
    expect(screen.getByText("Add a WordPress site first to discover internal linking opportunities")).toBeInTheDocument();
    expect(screen.queryByLabelText("Status")).toBeNull();
    expect(bridge.callsOf("get_opportunities")).toHaveLength(0);
  });

  it("refreshes when an analysis creates opportunities, keeping the filter", async () => {
    const items = [opportunity("o1", { status: "approved" })];
    const bridge = backend(items);
    renderApp({ page: "opportunities" });
    await findRow("anchor o1");
    fireEvent.change(screen.getByLabelText("Status"), { target: { value: "approved" } });
    await waitFor(() => expect(bridge.callsOf("get_opportunities")).toHaveLength(2));
    items.push(opportunity("o2", { status: "approved" }));
    emit("opportunities_created", { site_id: "a", count: 1 });
    expect(await findRow("anchor o2")).toBeInTheDocument();
    expect(bridge.callsOf("get_opportunities").at(-1)).toMatchObject({ status: "approved", page: 1 });
  });

  it("shows the context with the keyword's first occurrence highlighted", async () => {
    backend([
      opportunity("o1", { keyword: "seo", context: "## Tips\nBest **SEO** tips and seo [tools](https://x.example)" }),
      opportunity("o2", { keyword: "python", context: "All about gardening" }),
    ]);
    renderApp({ page: "opportunities" });
    fireEvent.mouseEnter(within(await findRow("seo")).getByRole("button", { name: "Context" }).parentElement!);
    const box = screen.getByRole("tooltip");
    expect(box).toHaveTextContent('"...Tips Best SEO tips and seo tools..."');
    expect(box).toHaveTextContent("Anchor: seo");
    expect(box.querySelector("mark")?.textContent).toBe("SEO");
    fireEvent.mouseLeave(within(row("seo")).getByRole("button", { name: "Context" }).parentElement!);
    await waitFor(() => expect(screen.queryByRole("tooltip")).toBeNull());
    fireEvent.mouseEnter(within(row("python")).getByRole("button", { name: "Context" }).parentElement!);
    expect(screen.getByRole("tooltip").querySelector("mark")).toBeNull();
  });
});

describe("review", () => {
  it("approves and rejects, refreshing the list, and reports a failed change", async () => {
    const items = [opportunity("o1"), opportunity("o2")];
    const bridge = backend(items, {
      update_opportunity_status: ({ id, status }) => {
        if (id === "o2") throw "Database error: database is locked";
        items.find((item) => item.id === id)!.status = status as string;
        return null;
      },
    });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Approve" }));
    expect(await within(row("anchor o1")).findByText("Approved")).toBeInTheDocument();
    expect(bridge.callsOf("update_opportunity_status")).toEqual([{ id: "o1", status: "approved" }]);
    fireEvent.click(button("anchor o2", "Reject"));
    expect(await toast("Update Failed")).toBeInTheDocument();
    expect(screen.getByText("Database error: database is locked")).toBeInTheDocument();
    expect(within(row("anchor o2")).getByText("Pending")).toBeInTheDocument();
  });

  it("blocks builder pages without the plugin and explains why", async () => {
    backend(
      [
        opportunity("o1", { status: "approved", source_builder_type: "elementor", target_builder_type: "bricks" }),
        opportunity("o2", { status: "approved" }),
      ],
      { get_plugin_status: () => pluginStatus(false, { builder_post_count: 1 }) },
    );
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    renderApp({ page: "opportunities", params: { siteId: "b" } });
    await findRow("anchor o1");
    const preview = button("anchor o1", "Preview");
    const apply = button("anchor o1", "Apply");
    await waitFor(() => expect(apply).toBeDisabled());
    expect(preview).toBeDisabled();
    expect(hintOf(preview)).toBe("Preview is not available for elementor pages. Links are applied directly by the plugin.");
    expect(hintOf(apply)).toBe("Install the Tavrin Helper plugin to apply links to elementor pages.");
    expect(within(row("anchor o1")).getByText("elementor")).toHaveAttribute("title", "This post is built with elementor");
    expect(within(row("anchor o1")).getByText("bricks")).toHaveAttribute("title", "Target is built with bricks");
    expect(button("anchor o2", "Apply")).toBeEnabled();
    expect(hintOf(button("anchor o2", "Apply"))).toBe("Apply");
    expect(hintOf(button("anchor o2", "Preview"))).toBe("Preview");

    expect(screen.getByText("1 page on this site use a page builder (Bricks, Elementor, WPBakery, or Beaver Builder)")).toBeInTheDocument();
    expect(
      screen.getByText(
        (_, element) =>
          element?.tagName === "P" &&
          element.textContent ===
            "Install the free Tavrin Helper WordPress plugin to automatically apply links to page builder content. Without it, builder pages show as link targets but can't be auto-applied.",
      ),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Install Plugin" }));
    expect(open).toHaveBeenCalledWith(
      "https://beta.example/wp-admin/plugin-install.php?tab=search&s=kovra-ai-internal-linking",
      "_blank",
      "noopener,noreferrer",
    );
  });

  it("lets the plugin apply builder pages once it is installed", async () => {
    backend([opportunity("o1", { status: "approved", source_builder_type: "bricks" })], {
      get_plugin_status: () => pluginStatus(true, { builder_post_count: 4 }),
    });
    renderApp({ page: "opportunities" });
    await findRow("anchor o1");
    await waitFor(() => expect(button("anchor o1", "Apply")).toBeEnabled());
    expect(hintOf(button("anchor o1", "Apply"))).toBe(
      "Preview is not available for bricks pages - the link is inserted directly by the plugin at apply time.",
    );
    expect(button("anchor o1", "Preview")).toBeEnabled();
    expect(screen.queryByText(/on this site use a page builder/)).toBeNull();
  });

  it.each([
    [0, "0 pages on this site use a page builder (Bricks, Elementor, WPBakery, or Beaver Builder)"],
    [3, "3 pages on this site use a page builder (Bricks, Elementor, WPBakery, or Beaver Builder)"],
  ])("names %i builder pages in the banner", async (count, text) => {
    backend([opportunity("o1")], { get_plugin_status: () => pluginStatus(false, { builder_post_count: count }) });
    renderApp({ page: "opportunities" });
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe("applying", () => {
  it("applies one row and says so", async () => {
    const items = [opportunity("o1", { status: "approved" })];
    const bridge = backend(items, {
      apply_opportunity: ({ opportunityId }) => {
        items[0].status = "applied";
        return applied(opportunityId as string);
      },
    });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Apply" }));
    expect(await toast("Link Applied")).toBeInTheDocument();
    expect(screen.getByText("The internal link has been added to the post")).toBeInTheDocument();
    expect(await within(row("anchor o1")).findByText("Applied")).toBeInTheDocument();
    expect(bridge.callsOf("apply_opportunity")).toEqual([{ opportunityId: "o1" }]);
  });

  it.each([
    ["the native side's message", { success: false, message: "Opportunity already applied" }, "Opportunity already applied"],
    ["Unknown error without one", { success: false, message: "" }, "Unknown error"],
  ])("shows a failed apply with %s", async (_, result, text) => {
    backend([opportunity("o1", { status: "approved" })], {
      apply_opportunity: ({ opportunityId }) => applied(opportunityId as string, { ...result, applied_at: null }),
    });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Apply" }));
    expect(await toast("Apply Failed")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("keeps a row's apply buttons off and leaves it out of Apply Page while its apply runs", async () => {
    const single = deferred<ApplyResult>();
    const bridge = backend(
      [opportunity("o1", { status: "approved" }), opportunity("o2", { status: "approved" }), opportunity("o3", { status: "approved" })],
      {
        apply_opportunity: () => single.promise,
        apply_opportunities_batch: ({ opportunityIds }) => ({
          total: (opportunityIds as string[]).length,
          succeeded: 2,
          failed: 0,
          results: [],
        }),
      },
    );
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o2")).getByRole("button", { name: "Apply" }));
    await waitFor(() => expect(button("anchor o2", "Apply")).toBeDisabled());
    expect(button("anchor o1", "Apply")).toBeEnabled();
    fireEvent.click(screen.getByText("Apply Page (2)"));
    await waitFor(() => expect(bridge.callsOf("apply_opportunities_batch")).toEqual([{ opportunityIds: ["o1", "o3"] }]));
    expect(await toast("Batch Apply Complete")).toBeInTheDocument();
    expect(screen.getByText("2 applied, 0 failed")).toBeInTheDocument();
    await act(async () => single.resolve(applied("o2")));
    await waitFor(() => expect(button("anchor o2", "Apply")).toBeEnabled());
  });

  it("keeps the rows of a running batch from a second apply, and reports mixed results", async () => {
    const batch = deferred<unknown>();
    const bridge = backend(
      [
        opportunity("o1", { status: "approved" }),
        opportunity("o2", { status: "pending" }),
        opportunity("o3", { status: "approved" }),
        opportunity("o4", { status: "approved" }),
      ],
      { apply_opportunities_batch: () => batch.promise },
    );
    renderApp({ page: "opportunities" });
    await findRow("anchor o1");
    fireEvent.click(screen.getByText("Apply Page (3)"));
    await waitFor(() => expect(button("anchor o1", "Apply")).toBeDisabled());
    expect(button("anchor o3", "Apply")).toBeDisabled();
    expect(screen.getByText("Apply Page (0)").closest("button")).toBeDisabled();
    expect(bridge.callsOf("apply_opportunities_batch")).toEqual([{ opportunityIds: ["o1", "o3", "o4"] }]);
    await act(async () =>
      batch.resolve({
        total: 3,
        succeeded: 1,
        failed: 2,
        results: [
          applied("o1"),
          applied("o3", { success: false, message: "Failed to update WordPress: Authentication failed (401)", applied_at: null }),
          applied("o4", { success: false, message: "Skipped: Failed to update WordPress: Authentication failed (401)", applied_at: null }),
        ],
      }),
    );
    expect(await toast("Batch Apply Complete")).toBeInTheDocument();
    expect(screen.getByText("1 applied, 2 failed")).toBeInTheDocument();
    await waitFor(() => expect(button("anchor o1", "Apply")).toBeEnabled());
  });

  it("says so when every approved item of the page is already being applied", async () => {
    const single = deferred<ApplyResult>();
    const bridge = backend([opportunity("o1", { status: "approved" })], { apply_opportunity: () => single.promise });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Apply" }));
    fireEvent.click(await screen.findByText("Apply Page (0)"));
    expect(await toast("No Approved Opportunities")).toBeInTheDocument();
    expect(screen.getByText("Approve some opportunities first")).toBeInTheDocument();
    expect(bridge.callsOf("apply_opportunities_batch")).toHaveLength(0);
    await act(async () => single.resolve(applied("o1")));
  });

  it("reports a failed batch", async () => {
    backend([opportunity("o1", { status: "approved" }), opportunity("o2")], {
      apply_opportunities_batch: failing("Invalid argument `opportunityIds` for command `apply_opportunities_batch`"),
    });
    renderApp({ page: "opportunities" });
    await findRow("anchor o1");
    fireEvent.click(screen.getByText("Apply Page (1)"));
    expect(await toast("Batch Apply Failed")).toBeInTheDocument();
    expect(
      screen.getByText("Invalid argument `opportunityIds` for command `apply_opportunities_batch`"),
    ).toBeInTheDocument();
  });

  it("offers Apply Page only when the current page holds an approved item", async () => {
    const items = Array.from({ length: 11 }, (_, i) => opportunity(`o${i + 1}`, { status: i === 10 ? "approved" : "pending" }));
    backend(items);
    renderApp({ page: "opportunities" });
    await findRow("anchor o1");
    expect(screen.queryByText(/^Apply Page/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Next page" }));
    expect(await screen.findByText("Apply Page (1)")).toBeInTheDocument();
  });
});

describe("preview", () => {
  it("shows the excerpts as text, with the new link highlighted, and applies from the sheet", async () => {
    const items = [opportunity("o1", { status: "approved" })];
    const bridge = backend(items, {
      preview_opportunity_apply: ({ opportunityId }) =>
        previewOf(opportunityId as string, {
          original_excerpt: "...<script>window.hacked = true</script> read about anchor...",
          modified_excerpt: '...<script>window.hacked = true</script> read about <a href="https://alpha.example/target/">anchor</a>...',
        }),
      apply_opportunity: ({ opportunityId }) => applied(opportunityId as string),
    });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Preview" }));
    expect(sheet().getByText("Preview Link Insertion")).toBeInTheDocument();
    expect(sheet().getByText("Review the changes before applying to WordPress")).toBeInTheDocument();
    expect(await sheet().findByText("Before")).toBeInTheDocument();
    expect(sheet().getByText("Source o1")).toBeInTheDocument();
    expect(sheet().getByText("Target o1")).toBeInTheDocument();
    expect(sheet().getByText("anchor o1", { selector: "code" })).toBeInTheDocument();
    expect(sheet().getByText("...<script>window.hacked = true</script> read about anchor...")).toBeInTheDocument();
    const link = sheet().getByText('<a href="https://alpha.example/target/">anchor</a>');
    expect(link.className).toContain("text-success");
    expect(link.className).toContain("font-bold");
    expect(document.querySelector("[role=dialog] script")).toBeNull();
    expect((window as unknown as { hacked?: boolean }).hacked).toBeUndefined();
    expect(bridge.callsOf("preview_opportunity_apply")).toEqual([{ opportunityId: "o1" }]);

    fireEvent.click(sheet().getByRole("button", { name: "Apply Link" }));
    expect(await toast("Link Applied")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.callsOf("apply_opportunity")).toEqual([{ opportunityId: "o1" }]);
  });

  it("shows why an item cannot be applied and keeps Apply Link off", async () => {
    backend([opportunity("o1", { status: "approved" })], {
      preview_opportunity_apply: ({ opportunityId }) =>
        previewOf(opportunityId as string, {
          can_apply: false,
          original_excerpt: "",
          modified_excerpt: "",
          error: "Keyword 'anchor o1' is already inside an existing link",
        }),
    });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Preview" }));
    expect(await sheet().findByText("Keyword 'anchor o1' is already inside an existing link")).toBeInTheDocument();
    expect(sheet().queryByText("Before")).toBeNull();
    expect(sheet().getByRole("button", { name: "Apply Link" })).toBeDisabled();
  });

  it("keeps Apply Link off until the preview arrives, and closes on a failed preview", async () => {
    const answer = deferred<ApplyPreview>();
    backend([opportunity("o1", { status: "approved" })], { preview_opportunity_apply: () => answer.promise });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Preview" }));
    expect(sheet().getByTestId("preview-loading")).toBeInTheDocument();
    expect(sheet().getByRole("button", { name: "Apply Link" })).toBeDisabled();
    await act(async () => answer.reject("Source post not found"));
    expect(await toast("Preview Failed")).toBeInTheDocument();
    expect(screen.getByText("Source post not found")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the sheet after a refused apply and closes it after an apply that did not succeed", async () => {
    const outcome = { current: failing("Failed to fetch current content: WordPress error (500)") as FakeHandler };
    backend([opportunity("o1", { status: "approved" })], {
      preview_opportunity_apply: ({ opportunityId }) => previewOf(opportunityId as string),
      apply_opportunity: (args) => outcome.current(args),
    });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Preview" }));
    fireEvent.click(await sheet().findByRole("button", { name: "Apply Link" }));
    expect(await toast("Apply Failed")).toBeInTheDocument();
    expect(screen.getByText("Failed to fetch current content: WordPress error (500)")).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await waitFor(() => expect(sheet().getByRole("button", { name: "Apply Link" })).toBeEnabled());

    act(() => resetToasts());
    outcome.current = () => applied("o1", { success: false, message: "Failed to insert link: Keyword 'anchor o1' not found in content" });
    fireEvent.click(sheet().getByRole("button", { name: "Apply Link" }));
    expect(await toast("Apply Failed")).toBeInTheDocument();
    expect(screen.getByText("Failed to insert link: Keyword 'anchor o1' not found in content")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("cancels without applying", async () => {
    const bridge = backend([opportunity("o1", { status: "approved" })], {
      preview_opportunity_apply: ({ opportunityId }) => previewOf(opportunityId as string),
    });
    renderApp({ page: "opportunities" });
    fireEvent.click(within(await findRow("anchor o1")).getByRole("button", { name: "Preview" }));
    await sheet().findByText("Before");
    fireEvent.click(sheet().getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("apply_opportunity")).toHaveLength(0);
  });
});
