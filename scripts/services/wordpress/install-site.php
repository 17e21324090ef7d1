<?php
// Installs the test WordPress into its empty database (there is no wp-cli in Debian):
// the site, its administrator and pretty permalinks.
// Usage: php install-site.php <administrator name> <administrator password>
define('WP_INSTALLING', true);
require __DIR__ . '/bootstrap.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';

[, $admin_name, $admin_password] = $argv;
if (is_blog_installed()) {
    fwrite(STDERR, "the database already holds a WordPress site\n");
    exit(1);
}
$installed = wp_install('Tavrin Test Garden', $admin_name, 'admin@example.org', true, '',
                        wp_slash($admin_password));
if (empty($installed['user_id'])) {
    fwrite(STDERR, "wp_install created no administrator\n");
    exit(1);
}

global $wp_rewrite;
$wp_rewrite->set_permalink_structure('/%postname%/');
$wp_rewrite->flush_rules(false);
update_option('timezone_string', 'UTC');

// Start empty: no sample post, sample page, privacy policy draft or comment.
foreach (get_posts(['post_type' => 'any', 'post_status' => 'any', 'numberposts' => -1]) as $post) {
    wp_delete_post($post->ID, true);
}
