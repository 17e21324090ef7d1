import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../../test/fakeBridge";
import { failing, post, site } from "../../../test/fixtures";
import { renderApp } from "../../../test/renderApp";

const heading = () => screen.getByRole("main").querySelector("h1")?.textContent;
const rows = () => screen.getAllByRole("row").slice(1) as HTMLTableRowElement[];
const typeOptions = () =>
  Array.from(screen.getByLabelText("Type").querySelectorAll("option")).map((option) => option.textContent);

afterEach(() => removeFakeBridge());

const POSTS = [
  post(1, { title: "hello world", word_count: 1200, internal_link_count: 3, external_link_count: 1 }),
  post(2, { title: "", post_type: "page", word_count: 300, permalink: "javascript:alert(1)" }),
  post(3, { title: "Gardening tips", word_count: 800, internal_link_count: 0, external_link_count: 2 }),
];

function render(posts = POSTS) {
  const bridge = installFakeBridge({
    get_site: () => site("s1", { name: "My Blog", base_url: "https://blog.example" }),
    get_site_posts: () => posts,
  });
  renderApp({ page: "posts", params: { siteId: "s1" } });
  return bridge;
}

describe("SitePostsPage", () => {
  it("shows the site, the figures and every post in command order", async () => {
    const bridge = render();
    expect(await screen.findByText("hello world")).toBeInTheDocument();
    expect(await screen.findByText("3 posts and pages from https://blog.example")).toBeInTheDocument();
    expect(heading()).toBe("My Blog Posts");
    expect(bridge.callsOf("get_site")).toEqual([{ id: "s1" }]);
    expect(bridge.callsOf("get_site_posts")).toEqual([{ siteId: "s1" }]);
    expect(screen.getByText("Total Words").previousSibling).toHaveTextContent((2300).toLocaleString());
    expect(screen.getByText("Internal Links").previousSibling).toHaveTextContent("3");
    expect(screen.getByText("External Links").previousSibling).toHaveTextContent("3");
    expect(screen.getByText("3 of 3 posts")).toBeInTheDocument();
    expect(rows().map((row) => row.cells[0].textContent)).toEqual(["hello world", "(No title)", "Gardening tips"]);
    expect(within(rows()[0]).getByText((1200).toLocaleString())).toBeInTheDocument();
    expect(typeOptions()).toEqual(["All Types", "Post", "Page"]);
    // Only web addresses become links.
    expect(within(rows()[0]).getByRole("link")).toHaveAttribute("href", "https://blog.example/post-1/");
    expect(within(rows()[1]).queryByRole("link")).toBeNull();
  });

  it("searches titles ignoring case and filters by type", async () => {
    render();
    await screen.findByText("hello world");
    fireEvent.change(screen.getByPlaceholderText("Search posts..."), { target: { value: "HELLO" } });
    expect(rows().map((row) => row.cells[0].textContent)).toEqual(["hello world"]);
    expect(screen.getByText("1 of 3 posts")).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText("Search posts..."), { target: { value: "nothing like it" } });
    expect(screen.getByText("No matching posts")).toBeInTheDocument();
    expect(screen.getByText("Try adjusting your search or filters")).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText("Search posts..."), { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("Type"), { target: { value: "page" } });
    expect(rows().map((row) => row.cells[0].textContent)).toEqual(["(No title)"]);
  });

  it("offers only the types present", async () => {
    render([post(1, { post_type: "page" }), post(2, { post_type: "page" })]);
    await screen.findByText("Post 1");
    expect(typeOptions()).toEqual(["All Types", "Page"]);
  });

  it("says to crawl first when there are no posts or they cannot be read, and goes back to the sites", async () => {
    installFakeBridge({ get_site: failing("Database error: locked"), get_site_posts: failing("Database error: locked") });
    renderApp({ page: "posts", params: { siteId: "s1" } });
    expect(await screen.findByText("No posts crawled")).toBeInTheDocument();
    expect(screen.getByText("Crawl the site first to fetch content")).toBeInTheDocument();
    expect(heading()).toBe("Site Posts");
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Back to sites" }));
    expect(heading()).toBe("Sites");
  });
});
