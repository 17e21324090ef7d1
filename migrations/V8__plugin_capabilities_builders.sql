-- WPBakery and Beaver Builder support of the companion plugin.

ALTER TABLE site_plugin_capabilities ADD COLUMN supports_wpbakery INTEGER NOT NULL DEFAULT 0;
ALTER TABLE site_plugin_capabilities ADD COLUMN supports_beaver INTEGER NOT NULL DEFAULT 0;
ALTER TABLE site_plugin_capabilities ADD COLUMN wpbakery_detected INTEGER NOT NULL DEFAULT 0;
ALTER TABLE site_plugin_capabilities ADD COLUMN beaver_detected INTEGER NOT NULL DEFAULT 0;
