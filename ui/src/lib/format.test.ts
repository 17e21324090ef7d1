import { describe, expect, it } from "vitest";
import { formatDuration, shortTarget, urlPath } from "./format";
import { pluginSearchUrl, webHref } from "./links";

describe("formatting", () => {
  it.each([
    [999, "999ms"],
    [1, "1ms"],
    [1000, "1.0s"],
    [1500, "1.5s"],
    [12_345, "12.3s"],
  ])("a check of %i ms shows %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    ["tavrin_lib::commands::logs", "logs"],
    ["tavrin::shell::opener", "opener"],
    ["panic", "panic"],
  ])("target %s shows %s", (target, text) => {
    expect(shortTarget(target)).toBe(text);
  });

  it.each([
    ["https://blog.example/guides/seo/", "/guides/seo"],
    ["https://blog.example/", "/"],
    ["https://blog.example", "/"],
    ["https://blog.example/a//", "/a/"],
    ["not a url", "not a url"],
  ])("the path of %s is %s", (url, path) => {
    expect(urlPath(url)).toBe(path);
  });
});

describe("outside addresses", () => {
  it.each([
    ["https://blog.example/post", true],
    ["http://127.0.0.1:8080/", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["/relative", false],
    ["", false],
  ])("%s is a link: %s", (url, link) => {
    expect(webHref(url) !== undefined).toBe(link);
  });

  it("puts the plugin search behind the base URL without a trailing slash", () => {
    expect(pluginSearchUrl("https://a.example/")).toBe(
      "https://a.example/wp-admin/plugin-install.php?tab=search&s=kovra-ai-internal-linking",
    );
  });
});
