# WordPress 6.1 from Debian's packages, for the integration tests: a private MariaDB
# server, a private document root and PHP's built-in server on 127.0.0.1, everything
# under $TAVRIN_SERVICES_DIR/wordpress (nothing under /etc, /usr or /var is written, the
# system's MariaDB is left alone). Sourced by scripts/with-test-services.
#
# Exports, for the tests (also written to $TAVRIN_SERVICES_DIR/wordpress/wordpress.env):
#   TAVRIN_WP_URL                  base URL of the site, http://127.0.0.1:<port>
#   TAVRIN_WP_USER                 administrator's user name
#   TAVRIN_WP_APP_PASSWORD         administrator's application password
#   TAVRIN_WP_READER_USER          a subscriber (cannot read posts in the edit context)
#   TAVRIN_WP_READER_APP_PASSWORD  the subscriber's application password
#   TAVRIN_WP_AUTHOR_USER          an author (may edit only their own posts, may not save
#                                  unfiltered HTML); the fixture's last post is theirs
#   TAVRIN_WP_AUTHOR_APP_PASSWORD  the author's application password
#   TAVRIN_WP_FIXTURE              JSON file: the posts, pages and drafts created, with
#                                  their ids, titles, permalinks, content and links

wordpress_files=$(cd "$(dirname "${BASH_SOURCE[0]}")/wordpress" && pwd)

wordpress_random() {
  od -An -tx1 -N"$1" /dev/urandom | tr -d ' \n'
}

# The PHP code is single-quoted on purpose: the shell must not expand it.
# shellcheck disable=SC2016
wordpress_free_port() {
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false);
          echo substr($n, strrpos($n, ":") + 1);'
}

# wordpress_kill <pid file>: ends the process group started under that id.
wordpress_kill() {
  local pid
  [[ -f "$1" ]] || return 0
  pid=$(<"$1")
  rm -f "$1"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  kill -TERM -- "-$pid" 2>/dev/null || return 0
  local i
  for ((i = 0; i < 150; i++)); do
    kill -0 -- "-$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "wordpress: process group $pid ignored SIGTERM; killing it" >&2
  kill -KILL -- "-$pid" 2>/dev/null || true
}

wordpress_stop_all() {
  local dir=$TAVRIN_SERVICES_DIR/wordpress
  wordpress_kill "$dir/php.pid"
  wordpress_kill "$dir/mariadb.pid"
}

# wordpress_fail <message>: prints the message and the logs, stops what was started.
wordpress_fail() {
  local log
  echo "wordpress: $1" >&2
  for log in "$TAVRIN_SERVICES_DIR"/wordpress/*.log; do
    [[ -s "$log" ]] || continue
    echo "----- $log (last 40 lines)" >&2
    tail -n 40 "$log" >&2
  done
  wordpress_stop_all
}

wordpress_start_mariadb() {
  local dir=$1
  local as_user=()
  # mariadbd refuses to run as root unless told so (CI runs as root).
  if [[ $(id -u) -eq 0 ]]; then as_user=(--user=root); fi
  # A temporary directory of its own: temporary tables in the shared /tmp were seen to
  # vanish while another test run's server was starting beside this one.
  mkdir -p "$dir/tmp"
  mariadb-install-db --no-defaults "${as_user[@]}" --datadir="$dir/db" --tmpdir="$dir/tmp" --skip-test-db \
    --skip-name-resolve --auth-root-authentication-method=normal >"$dir/mariadb-install.log" 2>&1 ||
    { wordpress_fail "mariadb-install-db failed"; return 1; }
  setsid mariadbd --no-defaults "${as_user[@]}" --datadir="$dir/db" --tmpdir="$dir/tmp" --socket="$dir/mysqld.sock" \
    --pid-file="$dir/db/mysqld.pid" --skip-networking --skip-log-bin --log-error="$dir/mariadb.log" \
    --innodb-buffer-pool-size=32M --innodb-use-native-aio=0 --innodb-flush-method=fsync \
    --innodb-flush-log-at-trx-commit=0 \
    </dev/null >>"$dir/mariadb.log" 2>&1 &
  echo $! >"$dir/mariadb.pid"
  local i
  for ((i = 0; i < 300; i++)); do
    if mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$(<"$dir/mariadb.pid")" 2>/dev/null || break
    sleep 0.1
  done
  wordpress_fail "MariaDB did not start"
  return 1
}

# wordpress_start_php <dir>: starts PHP's built-in server on a free port and prints the port.
wordpress_start_php() {
  local dir=$1 port pid attempt i
  for ((attempt = 0; attempt < 5; attempt++)); do
    port=$(wordpress_free_port) || break
    PHP_CLI_SERVER_WORKERS=4 setsid php -d opcache.enable_cli=1 -S "127.0.0.1:$port" \
      -t "$dir/www" "$wordpress_files/router.php" </dev/null >>"$dir/php-server.log" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/php.pid"
    for ((i = 0; i < 100; i++)); do
      if curl -sf -o /dev/null "http://127.0.0.1:$port/readme.html"; then
        echo "$port"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    # Another program took the port between the choice and the start: try another one.
    wordpress_kill "$dir/php.pid"
  done
  return 1
}

wordpress_write_config() {
  local dir=$1 url=$2 db_password=$3 name
  {
    cat <<PHP
<?php
// Configuration of the private test WordPress (written by scripts/services/wordpress.sh).
define('DB_NAME', 'wordpress');
define('DB_USER', 'wordpress');
define('DB_PASSWORD', '$db_password');
define('DB_HOST', 'localhost:$dir/mysqld.sock');
define('DB_CHARSET', 'utf8mb4');
define('DB_COLLATE', '');
\$table_prefix = 'wp_';

define('WP_HOME', '$url');
define('WP_SITEURL', '$url');
define('WP_CONTENT_DIR', '$dir/www/wp-content');
define('WP_CONTENT_URL', '$url/wp-content');
// Application passwords need HTTPS unless the environment is local.
define('WP_ENVIRONMENT_TYPE', 'local');
// No outside traffic and no background work while tests run.
define('WP_HTTP_BLOCK_EXTERNAL', true);
define('DISABLE_WP_CRON', true);
define('AUTOMATIC_UPDATER_DISABLED', true);
define('WP_AUTO_UPDATE_CORE', false);
// Errors go to a log, never into an answer (PHP 8.2 deprecation notices about
// WordPress 6.1 are left out).
define('WP_DEBUG', false);
ini_set('display_errors', '0');
ini_set('log_errors', '1');
ini_set('error_log', '$dir/wordpress-errors.log');
PHP
    for name in AUTH_KEY SECURE_AUTH_KEY LOGGED_IN_KEY NONCE_KEY AUTH_SALT SECURE_AUTH_SALT \
      LOGGED_IN_SALT NONCE_SALT; do
      echo "define('$name', '$(wordpress_random 32)');"
    done
    cat <<'PHP'

if (!defined('ABSPATH')) {
    define('ABSPATH', __DIR__ . '/');
}
require_once ABSPATH . 'wp-settings.php';
PHP
  } >"$dir/www/wp-config.php"
}

# The document root: links to Debian's WordPress, plus our own configuration and content
# directory.
wordpress_make_docroot() {
  local dir=$1 entry
  mkdir -p "$dir/www/wp-content"/{themes,plugins,mu-plugins,uploads} || return 1
  for entry in /usr/share/wordpress/*; do
    case ${entry##*/} in
      wp-config.php | wp-content) ;;
      *) ln -s "$entry" "$dir/www/${entry##*/}" || return 1 ;;
    esac
  done
  cp "$wordpress_files/no-mail.php" "$dir/www/wp-content/mu-plugins/"
}

service_start() {
  local dir=$TAVRIN_SERVICES_DIR/wordpress
  local admin=admin db_password admin_password port url status
  db_password=$(wordpress_random 16)
  admin_password=$(wordpress_random 16)
  mkdir -p "$dir" || return 1

  wordpress_start_mariadb "$dir" || return 1
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot >>"$dir/mariadb-install.log" 2>&1 <<SQL ||
CREATE DATABASE wordpress CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER 'wordpress'@'localhost' IDENTIFIED BY '$db_password';
GRANT ALL PRIVILEGES ON wordpress.* TO 'wordpress'@'localhost';
SQL
    { wordpress_fail "could not create the WordPress database"; return 1; }

  wordpress_make_docroot "$dir" || { wordpress_fail "could not prepare the document root"; return 1; }
  port=$(wordpress_start_php "$dir") || { wordpress_fail "PHP's built-in server did not start"; return 1; }
  url=http://127.0.0.1:$port
  wordpress_write_config "$dir" "$url" "$db_password"

  WORDPRESS_DOCROOT=$dir/www WORDPRESS_URL=$url \
    php "$wordpress_files/install-site.php" "$admin" "$admin_password" >"$dir/install.log" 2>&1 ||
    { wordpress_fail "installing WordPress failed"; return 1; }
  WORDPRESS_DOCROOT=$dir/www WORDPRESS_URL=$url \
    php "$wordpress_files/populate.php" "$admin" "$dir/fixture.json" "$dir/wordpress.env" \
    >>"$dir/install.log" 2>&1 ||
    { wordpress_fail "filling WordPress with posts and pages failed"; return 1; }
  # shellcheck disable=SC1091
  source "$dir/wordpress.env"

  status=$(curl -s -o "$dir/users-me.log" -w '%{http_code}' --max-time 30 \
    -u "$TAVRIN_WP_USER:$TAVRIN_WP_APP_PASSWORD" "$url/wp-json/wp/v2/users/me")
  if [[ "$status" != 200 ]]; then
    wordpress_fail "GET $url/wp-json/wp/v2/users/me answered '$status' instead of 200"
    return 1
  fi
}

service_stop() {
  wordpress_stop_all
}
