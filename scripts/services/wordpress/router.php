<?php
// Router for PHP's built-in server: serves the private WordPress document root the way
// Apache with WordPress's rewrite rules would. Every path that is not a file goes through
// index.php, so pretty permalinks and /wp-json/ resolve.
//
// The document root links to Debian's /usr/share/wordpress, and PHP resolves symbolic
// links in __DIR__: without ABSPATH fixed here, WordPress would look for its
// configuration next to the package's files instead of in the private document root.
define('ABSPATH', rtrim($_SERVER['DOCUMENT_ROOT'], '/') . '/');

$path = rawurldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? '/');
$segments = explode('/', $path);
$file = in_array('..', $segments, true) ? '' : ABSPATH . ltrim($path, '/');

if ($file !== '' && is_dir($file)) {
    $path = rtrim($path, '/') . '/index.php';
    $file = ABSPATH . ltrim($path, '/');
}
if ($file === '' || !is_file($file)) {
    $path = '/index.php';
    $file = ABSPATH . 'index.php';
} elseif (pathinfo($file, PATHINFO_EXTENSION) !== 'php') {
    return false;  // a static file: the server sends it as it is
}

$_SERVER['SCRIPT_NAME'] = $path;
$_SERVER['PHP_SELF'] = $path;
$_SERVER['SCRIPT_FILENAME'] = $file;
unset($_SERVER['PATH_INFO'], $_SERVER['ORIG_PATH_INFO']);
chdir(dirname($file));
require $file;
