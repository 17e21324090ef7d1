-- Elementor support of the companion plugin.

ALTER TABLE site_plugin_capabilities ADD COLUMN supports_elementor INTEGER NOT NULL DEFAULT 0;
ALTER TABLE site_plugin_capabilities ADD COLUMN elementor_detected INTEGER NOT NULL DEFAULT 0;
