<?php
// Must-use plugin of the test WordPress: mail is never sent (there is no mail server).
function wp_mail($to, $subject, $message, $headers = '', $attachments = array()) {
    return true;
}
