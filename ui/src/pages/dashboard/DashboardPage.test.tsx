import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetToasts } from "../../lib/toast";
import { installFakeBridge, removeFakeBridge } from "../../../test/fakeBridge";
import { emit, failing, site } from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";
import { siteFigures } from "./siteFigures";

const HOUR = 3_600_000;
const heading = () => screen.getByRole("main").querySelector("h1")?.textContent;
const card = (caption: string) => screen.getByText(caption).parentElement!;

beforeEach(() => resetToasts());
afterEach(() => removeFakeBridge());

describe("figures", () => {
  it("counts a crawl 23 h ago as recent and one 25 h ago not, and sites never crawled as needing a crawl", () => {
    const now = Date.parse("2025-06-02T12:00:00Z");
    const iso = (ms: number) => new Date(ms).toISOString().replace("Z", "+00:00");
    const figures = siteFigures(
      [
        site("a", { post_count: 3, last_crawl_at: iso(now - 23 * HOUR) }),
        site("b", { post_count: 4, last_crawl_at: iso(now - 25 * HOUR) }),
        site("c", { post_count: 0, last_crawl_at: null }),
        site("d", { post_count: 0, last_crawl_at: "" }),
      ],
      now,
    );
    expect(figures).toEqual({ connected: 4, totalContent: 7, needCrawl: 2, recentlyActive: 1 });
  });
});

describe("DashboardPage", () => {
  it("shows the figures, the first five sites and the pending count", async () => {
    const crawled = new Date(Date.now() - HOUR).toISOString();
    const sites = [1, 2, 3, 4, 5, 6].map((n) =>
      site(`s${n}`, { name: `Blog ${n}`, post_count: 10, last_crawl_at: n === 1 ? crawled : null }),
    );
    installFakeBridge({ get_sites: () => sites, get_total_opportunities_count: () => 12 });
    renderApp();
    expect(await screen.findByText("Blog 1")).toBeInTheDocument();
    expect(heading()).toBe("Dashboard");
    expect(screen.getByText("Overview of your WordPress internal linking")).toBeInTheDocument();
    expect(within(card("Connected Sites")).getByText("6")).toBeInTheDocument();
    expect(within(card("Connected Sites")).getByText("5 need crawling")).toBeInTheDocument();
    expect(within(card("Total Content")).getByText("60")).toBeInTheDocument();
    expect(within(card("Total Content")).getByText("Posts & pages indexed")).toBeInTheDocument();
    expect(await within(card("Link Opportunities")).findByText("12")).toBeInTheDocument();
    expect(within(card("Link Opportunities")).getByText("Pending review")).toBeInTheDocument();
    expect(within(card("Recently Active")).getByText("1")).toBeInTheDocument();
    expect(within(card("Recently Active")).getByText("Crawled in last 24h")).toBeInTheDocument();

    expect(screen.queryByText("Blog 6")).toBeNull();
    expect(screen.getAllByText("10 posts")).toHaveLength(5);
    expect(screen.getByText(new Date(crawled).toLocaleDateString())).toBeInTheDocument();
    expect(screen.getAllByText("Not crawled")).toHaveLength(4);
    expect(screen.queryByText("Getting Started")).toBeNull();

    fireEvent.click(screen.getByText("View all"));
    expect(heading()).toBe("Sites");
  });

  it("shows the first steps and no count when the reads fail", async () => {
    const bridge = installFakeBridge({
      get_sites: failing("Database error: disk I/O error"),
      get_total_opportunities_count: failing("Database error: disk I/O error"),
    });
    renderApp();
    expect(await screen.findByText("No sites connected yet")).toBeInTheDocument();
    await waitFor(() => expect(bridge.callsOf("get_total_opportunities_count")).toHaveLength(2));
    await bridge.settled(); // the retry answered and rendered: the absences below are final
    expect(within(card("Link Opportunities")).getByText("0")).toBeInTheDocument();
    expect(within(card("Link Opportunities")).getByText("Analyze sites to find")).toBeInTheDocument();
    expect(screen.queryByText(/need crawling/)).toBeNull();
    expect(screen.queryByText("View all")).toBeNull();
    for (const text of [
      "Getting Started",
      "Steps to find internal linking opportunities",
      "Add your WordPress site",
      "Connect using an application password (Users → Profile → Application Passwords)",
      "Configure your AI provider",
      "Crawl your site",
      "Run analysis",
      "Find internal linking opportunities based on semantic similarity",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(screen.queryByText("✓")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull(); // no error text for a failed read
    expect(bridge.callsOf("get_total_opportunities_count")[0]).toEqual({ status: "pending" });
  });

  it("shows the first steps while the sites load", async () => {
    installFakeBridge({ get_sites: () => new Promise(() => {}) });
    renderApp();
    expect(screen.getByTestId("recent-sites-loading")).toBeInTheDocument();
    expect(screen.getByText("Getting Started")).toBeInTheDocument();
  });

  it("refreshes the pending count when an analysis creates opportunities", async () => {
    let pending = 0;
    const bridge = installFakeBridge({ get_sites: () => [], get_total_opportunities_count: () => pending });
    renderApp();
    expect(await within(card("Link Opportunities")).findByText("Analyze sites to find")).toBeInTheDocument();
    pending = 4;
    emit("opportunities_created", { site_id: "s1", count: 4 });
    expect(await within(card("Link Opportunities")).findByText("4")).toBeInTheDocument();
    expect(bridge.callsOf("get_total_opportunities_count")).toHaveLength(2);
  });

  it.each([
    ["Add a WordPress Site", "Sites"],
    ["Configure AI Provider", "AI Provider"],
    ["View Link Opportunities", "Link Opportunities"],
    ["Install Tavrin Helper Plugin", "Sites"],
  ])("the quick action %s opens %s", async (action, page) => {
    installFakeBridge({ get_sites: () => [] });
    renderApp();
    fireEvent.click(screen.getByText(action));
    expect(heading()).toBe(page);
  });
});
