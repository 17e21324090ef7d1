// The posts page's figures and its filter: title search (ignoring case) and post type.
import type { PostSummary } from "../../lib/types";

export interface PostFigures {
  count: number;
  words: number;
  internalLinks: number;
  externalLinks: number;
  types: string[];
}

export function postFigures(posts: PostSummary[]): PostFigures {
  const types: string[] = [];
  let words = 0;
  let internalLinks = 0;
  let externalLinks = 0;
  for (const post of posts) {
    words += post.word_count;
    internalLinks += post.internal_link_count;
    externalLinks += post.external_link_count;
    if (!types.includes(post.post_type)) types.push(post.post_type);
  }
  return { count: posts.length, words, internalLinks, externalLinks, types };
}

export function filterPosts(posts: PostSummary[], search: string, type: string): PostSummary[] {
  const needle = search.toLowerCase();
  return posts.filter(
    (post) => (post.title || "").toLowerCase().includes(needle) && (type === "all" || post.post_type === type),
  );
}
