-- Heading-aware chunks of each post, their embedding vectors, the links a post already
-- has, and the classified profile of a site.

CREATE TABLE IF NOT EXISTS chunks (
    id TEXT PRIMARY KEY,
    site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    post_id INTEGER NOT NULL,
    chunk_index INTEGER NOT NULL,
    heading TEXT,
    content TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    word_count INTEGER NOT NULL DEFAULT 0,
    token_count INTEGER,
    embedding_model TEXT,
    embedded_at DATETIME,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (site_id, post_id, chunk_index)
);

CREATE TABLE IF NOT EXISTS chunk_embeddings (
    chunk_id TEXT PRIMARY KEY REFERENCES chunks(id) ON DELETE CASCADE,
    embedding BLOB NOT NULL,
    model TEXT NOT NULL,
    dimension INTEGER NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS existing_links (
    id TEXT PRIMARY KEY,
    site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    source_post_id INTEGER NOT NULL,
    target_post_id INTEGER,
    target_url TEXT NOT NULL,
    anchor_text TEXT NOT NULL,
    is_internal BOOLEAN NOT NULL DEFAULT 1,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (site_id, source_post_id, target_url, anchor_text)
);

CREATE TABLE IF NOT EXISTS site_profiles (
    site_id TEXT PRIMARY KEY REFERENCES sites(id) ON DELETE CASCADE,
    detected_type TEXT NOT NULL DEFAULT 'mixed',
    has_products BOOLEAN DEFAULT 0,
    has_blog BOOLEAN DEFAULT 0,
    has_docs BOOLEAN DEFAULT 0,
    avg_post_length INTEGER,
    total_posts INTEGER,
    total_pages INTEGER,
    category_count INTEGER,
    tag_count INTEGER,
    analyzed_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

ALTER TABLE posts ADD COLUMN content_markdown TEXT;

CREATE INDEX IF NOT EXISTS idx_chunks_site_id ON chunks(site_id);
CREATE INDEX IF NOT EXISTS idx_chunks_post_id ON chunks(site_id, post_id);
CREATE INDEX IF NOT EXISTS idx_chunks_content_hash ON chunks(content_hash);
CREATE INDEX IF NOT EXISTS idx_chunk_embeddings_model ON chunk_embeddings(model);
CREATE INDEX IF NOT EXISTS idx_existing_links_site_id ON existing_links(site_id);
CREATE INDEX IF NOT EXISTS idx_existing_links_source ON existing_links(site_id, source_post_id);
CREATE INDEX IF NOT EXISTS idx_existing_links_target ON existing_links(site_id, target_post_id);
