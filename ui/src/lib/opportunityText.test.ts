import { describe, expect, it } from "vitest";
import { cleanContext, highlightFirst, scoreText, scoreTone, splitLinks } from "./opportunityText";

describe("context cleaning", () => {
  it.each([
    ["", ""],
    [null, ""],
    ["## Heading\nBody", "Heading Body"],
    ["A ### b#c", "A bc"],
    ["Some **bold** and *italic* text", "Some bold and italic text"],
    ["Run `npm ci` first", "Run npm ci first"],
    ["See [the guide](https://x.example/guide) now", "See the guide now"],
    ["  line one\n\n\nline   two \t ", "line one line two"],
  ])("%j -> %j", (context, cleaned) => {
    expect(cleanContext(context)).toBe(cleaned);
  });
});

describe("highlighting", () => {
  it("wraps only the first occurrence, whatever its letter case, with the text's own letters", () => {
    expect(highlightFirst("Best SEO tips and seo tools", "seo")).toEqual({
      before: "Best ",
      match: "SEO",
      after: " tips and seo tools",
    });
  });

  it("takes the keyword literally", () => {
    expect(highlightFirst("Learn C++ (beta)?", "C++ (beta)?")).toEqual({ before: "Learn ", match: "C++ (beta)?", after: "" });
    expect(highlightFirst("Learn CCC", "C+")).toBeNull();
  });

  it.each([
    ["no keyword", ""],
    ["absent keyword", "python"],
  ])("leaves the text alone with %s", (_, keyword) => {
    expect(highlightFirst("All about gardening", keyword)).toBeNull();
  });
});

describe("excerpt splitting", () => {
  it("separates each link element from the text around it", () => {
    expect(splitLinks('...read <a href="https://b.example/x">our guide</a> and <script>x()</script>...')).toEqual([
      { text: "...read ", link: false },
      { text: '<a href="https://b.example/x">our guide</a>', link: true },
      { text: " and <script>x()</script>...", link: false },
    ]);
  });

  it("does not highlight a link whose closing tag the excerpt cut off", () => {
    expect(splitLinks('text <a href="https://b.example/very-long-address">anch...')).toEqual([
      { text: 'text <a href="https://b.example/very-long-address">anch...', link: false },
    ]);
  });
});

describe("score", () => {
  it.each([
    [0.456, "46%", "warning"],
    [0.61, "61%", "success"],
    [0.6, "60%", "warning"],
    [0.41, "41%", "warning"],
    [0.4, "40%", "muted"],
    [0, "-", "muted"],
    [null, "-", "muted"],
  ] as const)("%s shows %s in the %s colour", (score, text, tone) => {
    expect(scoreText(score)).toBe(text);
    expect(scoreTone(score)).toBe(tone);
  });
});
