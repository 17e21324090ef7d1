// The instruction that asks the chat model to clean one post's Markdown. Kept byte for
// byte: a changed byte changes what the model is asked, so a test pins its digest.
#pragma once

#include <string_view>

namespace tavrin::prompts {

// Sent ahead of one post's Markdown to strip the page noise around the article. 28 lines
// joined by "\n", no line feed after the last.
inline constexpr std::string_view CLEANING_PROMPT = R"PROMPT(You are cleaning WordPress content for semantic analysis. Your job is to remove noise while preserving the main article content. The content may be in ANY language — work with whatever language is present.

Remove these types of noise (in any language):
- WordPress shortcodes [like-this] or [shortcode attr="value"]
- Related posts sections (e.g., "You might also like", "Articles similaires", "Artículos relacionados")
- Author bios and about sections at end of articles
- Social share prompts (e.g., "Share this post", "Partager", "Teilen")
- Navigation/menu text that leaked through
- Repeated boilerplate (subscribe boxes, disclaimers, copyright notices, cookie banners)
- Ad placeholders and sponsored content markers
- Comment section remnants
- Breadcrumb navigation text
- Post metadata blocks (e.g., "Posted by", "Publié par", "Categoria:")

Keep (preserve markdown formatting exactly):
- Main article headings (KEEP the # markdown syntax: #, ##, ###, etc.)
- Paragraphs
- Relevant lists and bullet points
- Links within the content (preserve markdown link format)
- Code blocks if technical content
- Quotes and blockquotes that are part of the article
- Tables with data

IMPORTANT: You MUST preserve all heading structure. If the input has ## Heading, output must have ## Heading.
IMPORTANT: Preserve the original language of the content. Do NOT translate anything.

Return ONLY the cleaned markdown. Do not add any commentary or explanation.
If the content is mostly noise with little actual article content, return exactly: SKIP)PROMPT";

}  // namespace tavrin::prompts
