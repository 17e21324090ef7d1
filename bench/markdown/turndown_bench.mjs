// Peer benchmark: the npm package turndown (its default options, its bundled DOM) converts
// every post of the Markdown test corpus, over and over for a fixed time on one thread.
// Prints one JSON line: posts, bytes, seconds, MB/s and posts/s.
//
// usage: node turndown_bench.mjs CORPUS_DIR [SECONDS]
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import TurndownService from 'turndown';

const [corpusDir, secondsArg] = process.argv.slice(2);
if (!corpusDir) {
  console.error('usage: node turndown_bench.mjs CORPUS_DIR [SECONDS]');
  process.exit(2);
}
const seconds = Number(secondsArg ?? 3);
const posts = readdirSync(corpusDir)
  .filter((name) => name.endsWith('.html'))
  .sort()
  .map((name) => readFileSync(join(corpusDir, name), 'utf8'));
const roundBytes = posts.reduce((sum, html) => sum + Buffer.byteLength(html, 'utf8'), 0);

const service = new TurndownService();
let sink = 0;
const round = () => {
  for (const html of posts) sink += service.turndown(html).length;
};

for (let i = 0; i < 20; ++i) round();  // warm up the JIT
let rounds = 0;
const start = process.hrtime.bigint();
let elapsed = 0;
while (elapsed < seconds) {
  round();
  ++rounds;
  elapsed = Number(process.hrtime.bigint() - start) / 1e9;
}
const bytes = rounds * roundBytes;
console.log(JSON.stringify({
  name: 'turndown',
  posts: rounds * posts.length,
  bytes,
  seconds: elapsed,
  mb_per_s: bytes / 1e6 / elapsed,
  posts_per_s: (rounds * posts.length) / elapsed,
  checksum: sink,
}));
