<?php
// Fills the installed test WordPress: published posts and pages that link to each other
// and to a few outside sites (more posts than one list page of 100 holds), one draft, a
// subscriber, an author whose one post embeds an iframe (an author may not save unfiltered
// HTML), and an application password for the administrator, the subscriber and the author.
// Writes the fixture (JSON: what was created, with the links each item holds) and the
// environment file the tests read.
// Usage: php populate.php <administrator name> <fixture path> <environment file path>
require __DIR__ . '/bootstrap.php';

[, $admin_name, $fixture_path, $env_path] = $argv;

function populate_fail(string $what): void {
    fwrite(STDERR, $what . "\n");
    exit(1);
}

function populate_must($result, string $what) {
    if (is_wp_error($result)) {
        populate_fail($what . ': ' . $result->get_error_message());
    }
    return $result;
}

$admin = get_user_by('login', $admin_name) ?: populate_fail("no user $admin_name");
wp_set_current_user($admin->ID);

// Posts in publishing order; each links to the next one (the last to the first).
$posts = [
    ['Growing Tomatoes Indoors', 'Tomatoes grow well on a bright windowsill when they get at least eight hours of light.', 'Light and warmth', 'Turn the pots every few days so the stems grow straight.'],
    ['Tools & Equipment for Beginners', 'A trowel, a hand fork and a watering can cover most of the first season.', 'What to buy first', 'Buy fewer tools of better quality and clean them after each use.'],
    ["A Beginner's Guide to Composting", 'Compost turns kitchen scraps and fallen leaves into food for the soil.', 'Greens and browns', 'Mix wet green waste with dry brown material and turn the heap every week.'],
    ['Watering Schedules That Work', 'Most vegetables need a deep watering twice a week rather than a little every day.', 'Morning is best', 'Water early so the leaves dry before the evening and fungus has no chance.'],
    ['Choosing the Right Soil Mix', 'A good potting mix drains freely yet holds enough moisture for the roots.', 'Reading the bag', 'Look for peat-free mixes with added grit for herbs and succulents.'],
    ['Companion Planting Basics', 'Some plants protect their neighbours: basil beside tomatoes keeps aphids away.', 'Classic pairs', 'Carrots and onions confuse each other\'s pests when sown in alternate rows.'],
    ['Natural Pest Control Methods', 'Ladybirds, lacewings and birds eat far more pests than any spray kills.', 'Invite the helpers', 'Leave a corner wild and hang a feeder to keep birds around in spring.'],
    ['Starting Seeds in Winter', 'Seeds sown indoors in late winter give a head start of several weeks.', 'Heat from below', 'A heated mat under the trays speeds germination of peppers and aubergines.'],
    ['Raised Bed Garden Design', 'Raised beds warm up sooner in spring and spare your back.', 'Width and paths', 'Keep beds narrow enough to reach the middle without stepping on the soil.'],
    ['Harvesting and Storing Herbs', 'Cut herbs in the morning, just after the dew has dried.', 'Drying and freezing', 'Hang woody herbs to dry and freeze soft ones chopped in ice cube trays.'],
    ['Mulching for Healthy Beds', 'A layer of mulch keeps moisture in the soil and weeds out of the beds.', 'Which mulch to use', 'Straw suits vegetables while bark chips last longer under shrubs.'],
    ['Attracting Pollinators to Your Garden', 'Bees and hoverflies need flowers from early spring until late autumn.', 'Plant in drifts', 'Groups of the same flower are easier for pollinators to find than single plants.'],
];

function populate_insert_item(array $fields): int {
    $fields += ['post_author' => wp_get_current_user()->ID, 'post_content' => ''];
    return populate_must(wp_insert_post(wp_slash($fields), true), 'inserting ' . $fields['post_title']);
}

$about = populate_insert_item(['post_type' => 'page', 'post_status' => 'publish', 'post_title' => 'About Us',
                      'post_date' => '2023-12-01 09:00:00', 'post_date_gmt' => '2023-12-01 09:00:00']);
$services = populate_insert_item(['post_type' => 'page', 'post_status' => 'publish', 'post_title' => 'Services',
                         'post_date' => '2023-12-02 09:00:00', 'post_date_gmt' => '2023-12-02 09:00:00']);
$team = populate_insert_item(['post_type' => 'page', 'post_status' => 'publish', 'post_title' => 'Our Team',
                     'post_parent' => $about,
                     'post_date' => '2023-12-03 09:00:00', 'post_date_gmt' => '2023-12-03 09:00:00']);
$post_ids = [];
foreach ($posts as $i => [$title]) {
    $date = sprintf('2024-01-%02d 09:00:00', $i + 1);
    $post_ids[] = populate_insert_item(['post_type' => 'post', 'post_status' => 'publish', 'post_title' => $title,
                               'post_date' => $date, 'post_date_gmt' => $date]);
}
// Older short notes, enough that the posts fill more than one list page of 100. Each links
// to a topic post and to the note before it, so links cross list pages. One transaction,
// counts deferred: the inserts are most of the start-up otherwise.
const POPULATE_NOTES = 110;
$note_ids = [];
$note_contents = [];
wp_defer_term_counting(true);
wp_defer_comment_counting(true);
$GLOBALS['wpdb']->query('START TRANSACTION');
for ($n = 1; $n <= POPULATE_NOTES; $n++) {
    $links = [];
    $topic = ($n - 1) % count($posts);
    $html = populate_paragraph(sprintf('Garden note %d: what we saw in the beds this week, and what to do next.', $n))
        . populate_paragraph('More in ' . populate_link_html($links, $post_ids[$topic], $posts[$topic][0]) . '.');
    if ($note_ids) {
        $html .= populate_paragraph('Previous: ' . populate_link_html($links, end($note_ids), sprintf('Garden Note %d', $n - 1)) . '.');
    }
    $date = gmdate('Y-m-d H:i:s', strtotime('2023-01-01 09:00:00') + $n * 86400);
    $id = populate_insert_item(['post_type' => 'post', 'post_status' => 'publish', 'post_title' => sprintf('Garden Note %d', $n),
                                'post_content' => $html, 'post_date' => $date, 'post_date_gmt' => $date]);
    $note_ids[] = $id;
    $note_contents[$id] = $links;
}
$GLOBALS['wpdb']->query('COMMIT');
wp_defer_term_counting(false);
wp_defer_comment_counting(false);

// The author's post comes last; it is inserted by the administrator, so its iframe is kept.
$author = populate_must(wp_insert_user(['user_login' => 'author', 'user_email' => 'author@example.org',
                                  'user_pass' => wp_generate_password(24), 'role' => 'author']),
                  'creating the author');
$author_post = populate_insert_item(['post_type' => 'post', 'post_status' => 'publish', 'post_author' => $author,
                            'post_title' => 'Allotment Diary',
                            'post_date' => '2024-01-14 09:00:00', 'post_date_gmt' => '2024-01-14 09:00:00']);
$draft = populate_insert_item(['post_type' => 'post', 'post_status' => 'draft', 'post_title' => 'Pruning Fruit Trees',
                      'post_date' => '2024-01-13 09:00:00', 'post_date_gmt' => '2024-01-13 09:00:00']);

// A link is [target post id or outside URL, rel]; its text is the target's title.
function populate_link_html(array &$links, $target, string $text, string $rel = ''): string {
    $url = is_int($target) ? get_permalink($target) : $target;
    $links[] = ['url' => $url, 'text' => $text, 'rel' => $rel];
    $rel_attribute = $rel === '' ? '' : ' rel="' . esc_attr($rel) . '"';
    return '<a href="' . esc_url($url) . '"' . $rel_attribute . '>' . esc_html($text) . '</a>';
}

function populate_paragraph(string $html): string {
    return "<!-- wp:paragraph -->\n<p>$html</p>\n<!-- /wp:paragraph -->\n\n";
}

function populate_heading(string $text): string {
    return "<!-- wp:heading -->\n<h2>" . esc_html($text) . "</h2>\n<!-- /wp:heading -->\n\n";
}

$contents = [];
foreach ($posts as $i => [$title, $intro, $heading, $detail]) {
    $links = [];
    $next = ($i + 1) % count($posts);
    $html = populate_paragraph(esc_html($intro)) . populate_heading($heading)
        . populate_paragraph(esc_html($detail) . ' Read on in ' . populate_link_html($links, $post_ids[$next], $posts[$next][0]) . '.');
    if ($i % 4 === 0) {
        $html .= populate_paragraph('Need a hand? See our ' . populate_link_html($links, $services, 'Services') . '.');
    }
    if ($i === 0) {
        $html .= populate_paragraph('Test your soil first: ' . populate_link_html($links, 'https://example.org/soil-testing-guide', 'soil testing guide') . '.');
    }
    if ($i === 1) {
        $html .= populate_paragraph('Our pick this season: ' . populate_link_html($links, 'https://example.com/garden-tools', 'garden tools on sale', 'nofollow') . '.');
    }
    $contents[$post_ids[$i]] = [$html, $links];
}

$links = [];
$contents[$author_post] = [populate_paragraph('Our allotment diary follows one plot through a year of sowing and harvest, starting with '
                                     . populate_link_html($links, $post_ids[0], $posts[0][0]) . '.')
                           . "<!-- wp:html -->\n<iframe src=\"https://example.org/allotment-tour\" width=\"560\" height=\"315\" title=\"Allotment tour\"></iframe>\n<!-- /wp:html -->\n\n",
                           $links];
$links = [];
$contents[$about] = [populate_paragraph('We are a small team of gardeners. Meet ' . populate_link_html($links, $team, 'Our Team')
                               . ' or browse our ' . populate_link_html($links, $services, 'Services') . '.'), $links];
$links = [];
$contents[$services] = [populate_heading('Garden planning')
                        . populate_paragraph('We plan vegetable plots from the first seed to the harvest, starting with '
                                    . populate_link_html($links, $post_ids[0], $posts[0][0]) . '.')
                        . populate_paragraph('Learn more ' . populate_link_html($links, $about, 'About Us') . ' and our '
                                    . populate_link_html($links, 'https://example.net/partners', 'partner nurseries') . '.'),
                        $links];
$links = [];
$contents[$team] = [populate_paragraph('Three gardeners with thirty years of experience between them. Back to '
                              . populate_link_html($links, $about, 'About Us') . '.'), $links];
$links = [];
$contents[$draft] = [populate_paragraph('Prune apple and pear trees in winter, as explained in '
                               . populate_link_html($links, $post_ids[0], $posts[0][0]) . '.'), $links];

foreach ($contents as $id => [$html]) {
    populate_must(wp_update_post(wp_slash(['ID' => $id, 'post_content' => $html]), true), "updating $id");
}

function populate_fixture_item(int $id, array $links): array {
    $post = get_post($id);
    return [
        'id' => $id,
        'type' => $post->post_type,
        'status' => $post->post_status,
        'slug' => $post->post_name,
        'title' => $post->post_title,
        'link' => get_permalink($id),
        'date_gmt' => str_replace(' ', 'T', $post->post_date_gmt),
        'content' => $post->post_content,
        'links' => $links,
    ];
}

$fixture = ['url' => home_url(), 'posts' => [], 'pages' => [], 'drafts' => []];
foreach ($note_ids as $id) {
    $fixture['posts'][] = populate_fixture_item($id, $note_contents[$id]);
}
foreach ([...$post_ids, $author_post] as $id) {
    $fixture['posts'][] = populate_fixture_item($id, $contents[$id][1]);
}
foreach ([$about, $services, $team] as $id) {
    $fixture['pages'][] = populate_fixture_item($id, $contents[$id][1]);
}
$fixture['drafts'][] = populate_fixture_item($draft, $contents[$draft][1]);

$reader = populate_must(wp_insert_user(['user_login' => 'reader', 'user_email' => 'reader@example.org',
                                  'user_pass' => wp_generate_password(24), 'role' => 'subscriber']),
                  'creating the subscriber');
[$admin_app_password] = populate_must(WP_Application_Passwords::create_new_application_password(
    $admin->ID, ['name' => 'Tavrin tests']), 'creating the application password');
[$reader_app_password] = populate_must(WP_Application_Passwords::create_new_application_password(
    $reader, ['name' => 'Tavrin tests']), 'creating the subscriber\'s application password');
[$author_app_password] = populate_must(WP_Application_Passwords::create_new_application_password(
    $author, ['name' => 'Tavrin tests']), 'creating the author\'s application password');

$json = json_encode($fixture, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE);
file_put_contents($fixture_path, $json . "\n") !== false || populate_fail("cannot write $fixture_path");

$env = [
    'TAVRIN_WP_URL' => home_url(),
    'TAVRIN_WP_USER' => $admin_name,
    'TAVRIN_WP_APP_PASSWORD' => $admin_app_password,
    'TAVRIN_WP_READER_USER' => 'reader',
    'TAVRIN_WP_READER_APP_PASSWORD' => $reader_app_password,
    'TAVRIN_WP_AUTHOR_USER' => 'author',
    'TAVRIN_WP_AUTHOR_APP_PASSWORD' => $author_app_password,
    'TAVRIN_WP_FIXTURE' => $fixture_path,
];
$lines = '';
foreach ($env as $name => $value) {
    $lines .= "export $name=" . escapeshellarg($value) . "\n";
}
file_put_contents($env_path, $lines) !== false || populate_fail("cannot write $env_path");
