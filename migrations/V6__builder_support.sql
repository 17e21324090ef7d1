-- Page-builder content: which builder owns a post, and the cached answer of the
-- companion plugin's capability check.

ALTER TABLE posts ADD COLUMN builder_type TEXT;

CREATE TABLE IF NOT EXISTS site_plugin_capabilities (
    site_id TEXT PRIMARY KEY,
    plugin_version TEXT,
    supports_bricks INTEGER NOT NULL DEFAULT 0,
    bricks_detected INTEGER NOT NULL DEFAULT 0,
    checked_at TEXT NOT NULL,
    FOREIGN KEY (site_id) REFERENCES sites(id) ON DELETE CASCADE
);
