import { expect, it } from "vitest";
import { escapeHtml, renderReleaseNotes } from "./releaseNotes";

it("escapes the five characters once each", () => {
  expect(escapeHtml(`a & b < c > d " e ' f &amp;`)).toBe("a &amp; b &lt; c &gt; d &quot; e &#039; f &amp;amp;");
});

it("shows tags in the notes as text", () => {
  expect(renderReleaseNotes("<b>bold</b><script>x()</script>")).toBe(
    "<p>&lt;b&gt;bold&lt;/b&gt;&lt;script&gt;x()&lt;/script&gt;</p>",
  );
});

it("renders headings, bold, lists, paragraphs and line breaks", () => {
  const notes = "## Release\n### Fixes\n- one **fixed**\n- two\n\nThanks\nbye";
  expect(renderReleaseNotes(notes)).toBe(
    "<p><h3>Release</h3><br><h4>Fixes</h4><br><ul><li>one <strong>fixed</strong></li><li>two</li></ul></p><p>Thanks<br>bye</p>",
  );
});

it("makes one list of a single item after a heading", () => {
  expect(renderReleaseNotes("### New\n- only item")).toBe("<p><h4>New</h4><br><ul><li>only item</li></ul></p>");
});

it("links only https addresses, opening outside the window without referrer", () => {
  expect(renderReleaseNotes("[docs](https://tavrin.app/docs?a=1&b=2)")).toBe(
    '<p><a href="https://tavrin.app/docs?a=1&amp;b=2" target="_blank" rel="noreferrer noopener">docs</a></p>',
  );
  expect(renderReleaseNotes("[x](http://a) [y](javascript:alert(1))")).toBe(
    "<p>[x](http://a) [y](javascript:alert(1))</p>",
  );
});

it("cannot break out of a link's address", () => {
  // The quotes stay escaped inside the attribute; the address ends at the first ")".
  expect(renderReleaseNotes('[x](https://a"onmouseover="alert(1))')).toBe(
    '<p><a href="https://a&quot;onmouseover=&quot;alert(1" target="_blank" rel="noreferrer noopener">x</a>)</p>',
  );
  expect(renderReleaseNotes("[x](https://a' onmouseover='alert(1))")).toBe(
    "<p>[x](https://a&#039; onmouseover=&#039;alert(1))</p>",
  );
});
