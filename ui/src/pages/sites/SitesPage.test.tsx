import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetToasts } from "../../lib/toast";
import type { ActiveJob } from "../../lib/types";
import { installFakeBridge, removeFakeBridge, type FakeHandler } from "../../../test/fakeBridge";
import {
  deferred,
  emit,
  failing,
  page,
  opportunity,
  pluginStatus,
  processingStatus,
  profile,
  progress,
  site,
  syncJob,
} from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";

const heading = () => screen.getByRole("main").querySelector("h1")?.textContent;
const row = (name: string) => screen.getByText(name).closest("tr")!;
const findRow = async (name: string) => (await screen.findByText(name)).closest("tr")!;
const toast = (title: string) => screen.findByText(title, { selector: "[role=status] p" });
const toastTexts = () => screen.queryAllByRole("status").map((status) => status.textContent);

const PLUGIN_SEARCH = "/wp-admin/plugin-install.php?tab=search&s=kovra-ai-internal-linking";

const A = site("a", { name: "Alpha", post_count: 12, last_crawl_at: "2025-05-01T10:00:00+00:00" });
const B = site("b", { name: "Beta", post_count: 5 });
const NEW = site("n", { name: "Newcomer", post_count: 0 });

// A site backend where everything answers; `jobs` is what the poll sees right now.
function backend(overrides: Record<string, FakeHandler> = {}, jobs: { current: ActiveJob[] } = { current: [] }) {
  return installFakeBridge({
    get_sites: () => [A, B, NEW],
    get_all_active_jobs: () => jobs.current,
    get_plugin_status: () => pluginStatus(true),
    get_processing_status: ({ siteId }) => processingStatus(siteId as string),
    get_opportunities: () => page([opportunity("o1")], 7),
    get_site_profile: ({ siteId }) => profile(siteId as string),
    ...overrides,
  });
}

beforeEach(() => resetToasts());
afterEach(() => {
  vi.useRealTimers();
  removeFakeBridge();
});

describe("site list", () => {
  it("shows each site's counts, status and actions, and reads nothing more for a site without posts", async () => {
    const bridge = backend({
      get_processing_status: ({ siteId }) =>
        siteId === "b" ? processingStatus("b", { embedded_chunks: 10, is_fully_embedded: false }) : processingStatus("a"),
      get_opportunities: ({ siteId }) => page([], siteId === "a" ? 7 : 0),
    });
    renderApp({ page: "sites" });
    expect(await screen.findByText("Alpha")).toBeInTheDocument();
    expect(heading()).toBe("Sites");
    expect(screen.getByText("Manage your WordPress connections")).toBeInTheDocument();
    expect(screen.getAllByRole("columnheader").map((cell) => cell.textContent)).toEqual([
      "Site",
      "Posts",
      "Chunks",
      "Opportunities",
      "Status",
      "Actions",
    ]);

    await waitFor(() => expect(within(row("Alpha")).getByText("Ready")).toBeInTheDocument());
    expect(within(row("Alpha")).getByText("40")).toBeInTheDocument();
    expect(await within(await findRow("Beta")).findByText("Processing")).toBeInTheDocument();
    expect(within(row("Beta")).getAllByText("-")).toHaveLength(1); // no opportunities
    const newcomer = row("Newcomer");
    expect(within(newcomer).getByText("New")).toBeInTheDocument();
    expect(within(newcomer).getAllByText("-")).toHaveLength(2); // chunks and opportunities
    expect(within(newcomer).queryByText("Posts")).toBeNull();

    fireEvent.click(within(newcomer).getByRole("button", { name: "Actions for Newcomer" }));
    expect(screen.getByRole("menuitem", { name: "Reset Data" })).toBeDisabled();
    expect(screen.getByRole("menuitem", { name: "Delete Site" })).toBeEnabled();
    expect(screen.queryByRole("menuitem", { name: "View Opportunities" })).toBeNull();

    for (const cmd of ["get_plugin_status", "get_processing_status", "get_opportunities", "get_site_profile"]) {
      expect(bridge.callsOf(cmd).map((args) => args.siteId).sort()).toEqual(["a", "b"]);
    }
    expect(bridge.callsOf("get_opportunities")[0]).toEqual({ siteId: "a", page: 1, perPage: 1 });

    // The opportunity count opens that site's opportunities.
    fireEvent.click(within(row("Alpha")).getByRole("button", { name: "7" }));
    expect(heading()).toBe("Link Opportunities");
    await waitFor(() => expect(bridge.callsOf("get_opportunities").at(-1)).toMatchObject({ siteId: "a", perPage: 10 }));
  });

  it("marks the helper plugin and shows the profile card while the pointer is over the name", async () => {
    backend({
      get_plugin_status: ({ siteId }) => (siteId === "a" ? pluginStatus(true, { plugin_version: "1.4.2" }) : pluginStatus(false)),
      get_site_profile: ({ siteId }) =>
        siteId === "a"
          ? profile("a", { detected_type: "blog", niche: "Home gardening", tone: "friendly", ai_confidence: 0.876 })
          : null,
    });
    renderApp({ page: "sites" });
    expect(await within(await findRow("Alpha")).findByText("Helper")).toHaveAttribute("title", "Tavrin Helper v1.4.2 installed");
    const install = await within(await findRow("Beta")).findByText("Install Helper");
    expect(install).toHaveAttribute("href", `https://b.example${PLUGIN_SEARCH}`);
    expect(install).toHaveAttribute("title", "Some posts have no content - install Tavrin Helper plugin for page builder support");
    expect(await within(await findRow("Alpha")).findByText("Home gardening")).toBeInTheDocument();
    expect(within(row("Beta")).getByText("https://b.example")).toBeInTheDocument();

    const block = within(row("Alpha")).getByTestId("site-name-block");
    fireEvent.mouseEnter(block);
    const card = screen.getByRole("tooltip");
    expect(card).toHaveTextContent("Typeblog");
    expect(card).toHaveTextContent("NicheHome gardening");
    expect(card).toHaveTextContent("Tonefriendly");
    expect(card).toHaveTextContent("AI Confidence88%");
    expect(within(card).queryByText("Audience")).toBeNull();
    fireEvent.mouseLeave(block);
    await waitFor(() => expect(screen.queryByRole("tooltip")).toBeNull());
    // Without a profile there is no card.
    fireEvent.mouseEnter(within(row("Beta")).getByTestId("site-name-block"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("keeps the profile card open while the pointer moves from the name onto it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backend({ get_site_profile: ({ siteId }) => profile(siteId as string, { niche: "Home gardening" }) });
    renderApp({ page: "sites" });
    await within(await findRow("Alpha")).findByText("Home gardening");
    const block = within(row("Alpha")).getByTestId("site-name-block");
    fireEvent.mouseEnter(block);
    fireEvent.mouseLeave(block);
    fireEvent.mouseEnter(screen.getByRole("tooltip"));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.getByRole("tooltip")).toHaveTextContent("NicheHome gardening");
    fireEvent.mouseLeave(screen.getByRole("tooltip"));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it.each([
    [
      "one site",
      [A],
      "Alpha has posts with no content - likely using a page builder (Bricks, Elementor, WPBakery, or Beaver Builder). The plugin unlocks native content access and link insertion.",
      ["Install Plugin"],
    ],
    [
      "two sites",
      [A, B, NEW],
      "2 sites have posts with no content - likely using a page builder (Bricks, Elementor, WPBakery, or Beaver Builder). The plugin unlocks native content access and link insertion.",
      ["Alpha", "Beta"],
    ],
  ])("asks for the plugin on %s without it", async (_, sites, text, buttons) => {
    backend({ get_sites: () => sites, get_plugin_status: () => pluginStatus(false) });
    renderApp({ page: "sites" });
    const title = await screen.findByText("Install the free Tavrin Helper plugin");
    const banner = title.closest("div")!.parentElement!;
    expect(within(banner).getByText(text)).toBeInTheDocument();
    const links = within(banner).getAllByRole("link");
    expect(links.map((link) => link.textContent)).toEqual(buttons);
    expect(links.map((link) => link.getAttribute("href"))).toEqual(
      sites.filter((s) => s.post_count > 0).map((s) => s.base_url + PLUGIN_SEARCH),
    );
  });

  it("shows the empty state when there is no site or the list cannot be read", async () => {
    installFakeBridge({ get_sites: failing("Database error: locked"), get_all_active_jobs: () => [] });
    renderApp({ page: "sites" });
    expect(await screen.findByText("No sites connected")).toBeInTheDocument();
    expect(screen.getByText("Add your first WordPress site to start discovering linking opportunities")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Table view" })).toBeNull();
    fireEvent.click(screen.getAllByText("Add Site")[1]);
    expect(screen.getByText("Add WordPress Site")).toBeInTheDocument();
  });

  it("shows skeleton rows while the sites load", () => {
    installFakeBridge({ get_sites: () => new Promise(() => {}) });
    renderApp({ page: "sites" });
    expect(screen.getByTestId("sites-loading")).toBeInTheDocument();
  });
});

describe("following a sync", () => {
  it("picks up a sync started before the page was shown and shows its steps", async () => {
    const bridge = backend({}, { current: [syncJob("b")] });
    renderApp({ page: "sites" });
    expect(await within(await findRow("Beta")).findByText("Starting...")).toBeInTheDocument();
    expect(within(row("Beta")).getByRole("button", { name: "Analyze" })).toBeDisabled();
    fireEvent.click(within(row("Beta")).getByRole("button", { name: "Actions for Beta" }));
    expect(screen.getByRole("menuitem", { name: "Reset Data" })).toBeDisabled();
    expect(screen.getByRole("menuitem", { name: "Delete Site" })).toBeDisabled();

    emit("sync_progress", progress("b", "embedding", { step_num: 2, current: 30, total: 120 }));
    expect(within(row("Beta")).getByText("Embedding")).toBeInTheDocument();
    const bar = within(row("Beta")).getByRole("progressbar");
    expect(bar).toHaveAttribute("aria-valuenow", "30");
    expect(bar).toHaveAttribute("aria-valuemax", "120");

    // A report of another site's sync leaves the followed row alone.
    emit("sync_progress", progress("a", "analyzing", { step_num: 4 }));
    expect(within(row("Beta")).getByText("Embedding")).toBeInTheDocument();
    expect(within(row("Alpha")).queryByText("Analyzing")).toBeNull();
    expect(bridge.callsOf("sync_and_analyze_site")).toHaveLength(0);
  });

  it("shows the step line in the card view, with a raw step name and a bar out of 1", async () => {
    backend({}, { current: [syncJob("a")] });
    renderApp({ page: "sites" });
    await within(await findRow("Alpha")).findByText("Starting...");
    fireEvent.click(screen.getByRole("button", { name: "Card view" }));
    emit("sync_progress", progress("a", "profiling", { step_num: 3, message: "Analyzing site characteristics..." }));
    const card = screen.getByText("Step 3/4: profiling").closest("[data-testid=site-card]")!;
    expect(within(card as HTMLElement).getByText("Analyzing site characteristics...")).toBeInTheDocument();
    expect(within(card as HTMLElement).getByRole("progressbar")).toHaveAttribute("aria-valuemax", "1");
    expect(card.className).toContain("border-primary");
  });

  it("drops a sync that the poll no longer lists", async () => {
    const jobs = { current: [syncJob("a")] };
    backend({}, jobs);
    renderApp({ page: "sites" });
    await within(await findRow("Alpha")).findByText("Starting...");
    jobs.current = [];
    expect(await within(await findRow("Alpha")).findByText("Ready", {}, { timeout: 10_000 })).toBeInTheDocument();
    expect(within(row("Alpha")).queryByText("Starting...")).toBeNull();
  });

  it("opens the opportunities of the site whose sync completed and refreshes the sites", async () => {
    const bridge = backend({}, { current: [syncJob("a")] });
    renderApp({ page: "sites" });
    await within(await findRow("Alpha")).findByText("Starting...");
    const before = bridge.callsOf("get_sites").length;
    const statusBefore = bridge.callsOf("get_processing_status").length;
    emit("sync_progress", progress("b", "complete", { step_num: 4, message: "Found 3 link opportunities!" }));
    expect(heading()).toBe("Link Opportunities");
    await waitFor(() => expect(bridge.callsOf("get_opportunities").at(-1)).toMatchObject({ siteId: "b" }));
    await waitFor(() => expect(bridge.callsOf("get_sites").length).toBeGreaterThan(before));
    expect(bridge.callsOf("get_processing_status").length).toBeGreaterThanOrEqual(statusBefore);
  });

  it("keeps an open add-site sheet and its input when a sync completes", async () => {
    backend({}, { current: [syncJob("a")] });
    renderApp({ page: "sites" });
    await within(await findRow("Alpha")).findByText("Starting...");
    fireEvent.click(screen.getByText("Add Site"));
    fireEvent.change(screen.getByLabelText("Site Name"), { target: { value: "Gamma" } });
    emit("sync_progress", progress("a", "complete", { step_num: 4 }));
    expect(heading()).toBe("Sites");
    expect(screen.getByLabelText("Site Name")).toHaveValue("Gamma");
    expect(within(row("Alpha")).queryByText("Starting...")).toBeNull();
  });

  it("announces the result of the sync wherever the user is by then", async () => {
    const answer = deferred<unknown>();
    const bridge = backend({ sync_and_analyze_site: () => answer.promise });
    renderApp({ page: "sites" });
    fireEvent.click(await within(await findRow("Alpha")).findByRole("button", { name: "Analyze" }));
    await waitFor(() => expect(bridge.callsOf("sync_and_analyze_site")).toEqual([{ siteId: "a" }]));
    expect(within(row("Alpha")).getByText("Starting...")).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("complementary")).getByText("Dashboard"));
    const sitesReads = bridge.callsOf("get_sites").length;
    await act(async () =>
      answer.resolve({
        site_id: "a",
        posts_crawled: 12,
        posts_processed: 3,
        chunks_embedded: 9,
        opportunities_found: 7,
        site_profile: null,
      }),
    );
    expect(await toast("Analysis Complete")).toBeInTheDocument();
    expect(screen.getByText("Found 7 link opportunities")).toBeInTheDocument();
    await waitFor(() => expect(bridge.callsOf("get_sites").length).toBeGreaterThan(sitesReads));
  });

  it("shows a refused sync and follows the sync that is still running elsewhere", async () => {
    const jobs = { current: [syncJob("b")] };
    backend({ sync_and_analyze_site: failing("A syncing job is already running for this site") }, jobs);
    renderApp({ page: "sites" });
    await within(await findRow("Beta")).findByText("Starting...");
    // Moving the tracking to Alpha; its sync is refused.
    fireEvent.click(within(row("Alpha")).getByRole("button", { name: "Analyze" }));
    expect(await toast("Analysis Failed")).toBeInTheDocument();
    expect(screen.getByText("A syncing job is already running for this site")).toBeInTheDocument();
    expect(within(row("Alpha")).queryByText("Starting...")).toBeNull();
    // The poll's answer has not changed, yet Beta's running sync is followed again.
    expect(within(row("Beta")).getByText("Starting...")).toBeInTheDocument();
    expect(within(row("Alpha")).getByRole("button", { name: "Analyze" })).toBeEnabled();
  });
});

describe("reset and delete", () => {
  it("asks before deleting, then deletes and says so", async () => {
    const bridge = backend({ delete_site: () => null });
    renderApp({ page: "sites" });
    fireEvent.click(await within(await findRow("Alpha")).findByRole("button", { name: "Actions for Alpha" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Site" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Delete Site")).toBeInTheDocument();
    expect(within(dialog).getByText('Delete "Alpha"? All crawled data will be removed.')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await toast("Site Deleted")).toBeInTheDocument();
    expect(screen.getByText("The site has been removed")).toBeInTheDocument();
    expect(bridge.callsOf("delete_site")).toEqual([{ id: "a" }]);
  });

  it("shows a refused reset with the command's text", async () => {
    const bridge = backend({ reset_site_data: failing("A crawling job is already running for this site") });
    renderApp({ page: "sites" });
    fireEvent.click(await within(await findRow("Alpha")).findByRole("button", { name: "Actions for Alpha" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Reset Data" }));
    const dialog = screen.getByRole("dialog");
    expect(
      within(dialog).getByText(
        'Reset "Alpha"? This will clear all crawled posts, embeddings, and analysis data. The site connection will be preserved.',
      ),
    ).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Reset Data" }));
    expect(await toast("Reset Failed")).toBeInTheDocument();
    expect(screen.getByText("A crawling job is already running for this site")).toBeInTheDocument();
    expect(bridge.callsOf("reset_site_data")).toEqual([{ siteId: "a" }]);
  });

  it("cancels without a command", async () => {
    const bridge = backend();
    renderApp({ page: "sites" });
    fireEvent.click(await within(await findRow("Alpha")).findByRole("button", { name: "Actions for Alpha" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Site" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.callsOf("delete_site")).toHaveLength(0);
  });
});

describe("add-site sheet", () => {
  function fill(values: Record<string, string>) {
    for (const [label, value] of Object.entries(values)) {
      fireEvent.change(screen.getByLabelText(label), { target: { value } });
    }
  }
  const FORM = {
    "Site Name": "Gamma",
    "Site URL": "https://gamma.example",
    Username: "editor",
    "App Password": "abcd efgh ijkl mnop",
  };
  const result = () => screen.queryByTestId("connection-result");
  const submitButton = () => within(screen.getByRole("dialog")).getByRole("button", { name: "Add Site" });

  it("shows the form's texts and tests the connection inline", async () => {
    const test = { current: (): unknown => ({ success: true, user_name: "Editor Name", error: null }) };
    const bridge = backend({ test_wp_connection: () => test.current() });
    renderApp({ page: "sites" });
    fireEvent.click(await screen.findByText("Add Site"));
    for (const text of [
      "Add WordPress Site",
      "Connect using application passwords",
      "How to create an Application Password:",
      "Log in to your WordPress admin dashboard",
      "Users → Profile",
      "Application Passwords",
      'Enter "Tavrin" as the application name',
      "Add New Application Password",
      "Copy the generated password (shown only once)",
      "Application passwords are separate from your login password and can be revoked anytime.",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(screen.getByLabelText("Site Name")).toHaveAttribute("placeholder", "My Blog");
    expect(screen.getByLabelText("Username")).toHaveAttribute("placeholder", "admin");
    expect(screen.getByLabelText("App Password")).toHaveAttribute("type", "password");
    expect(screen.getByLabelText("App Password")).toHaveAttribute("placeholder", "xxxx xxxx xxxx xxxx");
    const testButton = screen.getByRole("button", { name: "Test Connection" });
    const addButton = submitButton();
    expect(testButton).toBeDisabled();
    fill({ "Site URL": FORM["Site URL"], Username: FORM.Username, "App Password": FORM["App Password"] });
    expect(testButton).toBeEnabled(); // the name is not needed for a test
    expect(addButton).toBeDisabled();

    fireEvent.click(testButton);
    expect(await screen.findByText("Connected as Editor Name")).toBeInTheDocument();
    expect(bridge.callsOf("test_wp_connection")).toEqual([
      { url: "https://gamma.example", username: "editor", appPassword: "abcd efgh ijkl mnop" },
    ]);

    test.current = () => ({ success: false, user_name: null, error: null });
    fireEvent.click(testButton);
    expect(await screen.findByText("Failed")).toBeInTheDocument();
    expect(screen.queryByText("Connected as Editor Name")).toBeNull();

    test.current = () => ({ success: false, user_name: null, error: "Authentication failed (401): Unauthorized" });
    fireEvent.click(testButton);
    expect(await screen.findByText("Authentication failed (401): Unauthorized")).toBeInTheDocument();

    test.current = failing("The native bridge is not available");
    fireEvent.click(testButton);
    expect(await screen.findByText("The native bridge is not available")).toBeInTheDocument();
    expect(result()!.className).toContain("text-destructive");
    expect(toastTexts()).toEqual([]); // a test never makes a toast
  });

  it("keeps the input and the last result when closed and reopened", async () => {
    backend({ test_wp_connection: () => ({ success: true, user_name: "Editor", error: null }) });
    renderApp({ page: "sites" });
    fireEvent.click(await screen.findByText("Add Site"));
    fill(FORM);
    fireEvent.click(screen.getByRole("button", { name: "Test Connection" }));
    await screen.findByText("Connected as Editor");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByText("Add WordPress Site")).toBeNull();
    fireEvent.click(screen.getByText("Add Site"));
    expect(screen.getByLabelText("Site Name")).toHaveValue("Gamma");
    expect(screen.getByLabelText("App Password")).toHaveValue("abcd efgh ijkl mnop");
    expect(screen.getByText("Connected as Editor")).toBeInTheDocument();
  });

  it("keeps the sheet open with its input when adding fails", async () => {
    const bridge = backend({ add_site: failing("Connection failed: Authentication failed (401): Unauthorized") });
    renderApp({ page: "sites" });
    fireEvent.click(await screen.findByText("Add Site"));
    fill(FORM);
    fireEvent.click(submitButton());
    expect(await toast("Failed")).toBeInTheDocument();
    expect(screen.getByText("Connection failed: Authentication failed (401): Unauthorized")).toBeInTheDocument();
    expect(screen.getByLabelText("Site Name")).toHaveValue("Gamma");
    expect(bridge.callsOf("add_site")).toEqual([
      {
        request: {
          name: "Gamma",
          url: "https://gamma.example",
          username: "editor",
          app_password: "abcd efgh ijkl mnop",
        },
      },
    ]);
  });

  it("refuses a malformed address before asking the native side", async () => {
    const bridge = backend({ add_site: () => site("g") });
    renderApp({ page: "sites" });
    fireEvent.click(await screen.findByText("Add Site"));
    fill({ ...FORM, "Site URL": "gamma dot example" });
    fireEvent.click(submitButton());
    expect(screen.getByLabelText("Site URL")).toBeInvalid();
    fill({ "Site URL": "https://gamma.example" });
    fireEvent.click(submitButton());
    await waitFor(() => expect(bridge.callsOf("add_site")).toHaveLength(1));
    // Only the well-formed address ever reached the native side.
    expect(bridge.callsOf("add_site")[0]).toMatchObject({ request: { url: "https://gamma.example" } });
  });

  it("closes and empties the form after a successful add, and refreshes the list", async () => {
    const sites = [A];
    const bridge = backend({
      get_sites: () => [...sites],
      test_wp_connection: () => ({ success: true, user_name: "Editor", error: null }),
      add_site: () => {
        sites.unshift(site("g", { name: "Gamma" }));
        return sites[0];
      },
    });
    renderApp({ page: "sites" });
    fireEvent.click(await screen.findByText("Add Site"));
    fill(FORM);
    fireEvent.click(screen.getByRole("button", { name: "Test Connection" }));
    await screen.findByText("Connected as Editor");
    fireEvent.click(submitButton());
    expect(await toast("Site Added")).toBeInTheDocument();
    expect(screen.getByText("WordPress site connected")).toBeInTheDocument();
    expect(screen.queryByText("Add WordPress Site")).toBeNull();
    expect(await screen.findByText("Gamma")).toBeInTheDocument();
    fireEvent.click(screen.getAllByText("Add Site")[0]);
    for (const label of Object.keys(FORM)) expect(screen.getByLabelText(label)).toHaveValue("");
    expect(result()).toBeNull();
    expect(bridge.callsOf("add_site")).toHaveLength(1);
  });
});
