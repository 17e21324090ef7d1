<?php
// Loads the test WordPress in a command-line script. The caller sets WORDPRESS_DOCROOT
// (the private document root) and WORDPRESS_URL (the site's base URL).
$docroot = getenv('WORDPRESS_DOCROOT');
$url = getenv('WORDPRESS_URL');
if (!$docroot || !$url) {
    fwrite(STDERR, "WORDPRESS_DOCROOT and WORDPRESS_URL must be set\n");
    exit(2);
}
define('ABSPATH', rtrim($docroot, '/') . '/');

// WordPress reads the request's host and path even on the command line.
$_SERVER['HTTP_HOST'] = parse_url($url, PHP_URL_HOST) . ':' . parse_url($url, PHP_URL_PORT);
$_SERVER['SERVER_NAME'] = parse_url($url, PHP_URL_HOST);
$_SERVER['SERVER_PORT'] = (string) parse_url($url, PHP_URL_PORT);
$_SERVER['REQUEST_URI'] = '/';
$_SERVER['REQUEST_METHOD'] = 'GET';

require ABSPATH . 'wp-load.php';
