#include "wordpress/plugin.h"

#include <fmt/format.h>

#include "json/field_reader.h"
#include "wordpress/client.h"

namespace tavrin::wordpress {

using json::FieldReader;
using json::Json;

namespace {

PluginCapabilities read_capabilities(const Json& value) {
  FieldReader fields(value);
  PluginCapabilities flags;
  flags.supports_bricks = fields.bool_or("supports_bricks", false);
  flags.supports_elementor = fields.bool_or("supports_elementor", false);
  flags.supports_wpbakery = fields.bool_or("supports_wpbakery", false);
  flags.supports_beaver = fields.bool_or("supports_beaver", false);
  flags.bricks_detected = fields.bool_or("bricks_detected", false);
  flags.elementor_detected = fields.bool_or("elementor_detected", false);
  flags.wpbakery_detected = fields.bool_or("wpbakery_detected", false);
  flags.beaver_detected = fields.bool_or("beaver_detected", false);
  flags.can_edit_posts = fields.bool_or("can_edit_posts", false);
  flags.can_edit_pages = fields.bool_or("can_edit_pages", false);
  return flags;
}

BuilderContentElement read_element(const Json& value) {
  FieldReader fields(value);
  return BuilderContentElement{fields.string_or("id"), fields.string_or("type"), fields.string_or("text")};
}

InsertLinkInsertedAt read_inserted_at(const Json& value) {
  FieldReader fields(value);
  return InsertLinkInsertedAt{fields.string_or("element_id"), fields.string_or("type"), fields.string_or("field")};
}

// GET `url`: the record on 2xx, none on 404 (body unread), else the labelled error.
template <class F>
auto optional_read(const WpClient& client, std::string url, std::string_view label, F read)
    -> Result<std::optional<std::invoke_result_t<F, const Json&>>> {
  auto answer = client.send(client.request(http::Method::Get, std::move(url)), label);
  if (!answer) return tl::unexpected(answer.error());
  if (answer->status == 404) return std::nullopt;
  if (!answer->is_success()) return tl::unexpected(status_failure(*answer, label));
  auto record = decode_answer(*answer, read);
  if (!record) return tl::unexpected(record.error());
  return std::optional(std::move(*record));
}

}  // namespace

PluginCheckResponse read_plugin_check_response(const Json& value) {
  FieldReader fields(value);
  PluginCheckResponse response;
  response.ok = fields.bool_or("ok", false);
  response.plugin_version = fields.optional_string("plugin_version");
  response.capabilities = fields.record_or("capabilities", read_capabilities, PluginCapabilities{});
  return response;
}

BuilderContentResponse read_builder_content_response(const Json& value) {
  FieldReader fields(value);
  BuilderContentResponse response;
  response.post_id = fields.i64("post_id");
  response.builder = fields.string("builder");
  response.plain_text = fields.string_or("plain_text");
  response.word_count = fields.i32_or("word_count", 0);
  response.elements = fields.list_or_empty("elements", read_element);
  return response;
}

InsertLinkResponse read_insert_link_response(const Json& value) {
  FieldReader fields(value);
  InsertLinkResponse response;
  response.success = fields.bool_or("success", false);
  response.inserted_at = fields.optional_record("inserted_at", read_inserted_at);
  response.post_id = fields.optional_i64("post_id");
  return response;
}

std::string insert_link_body(const std::string& keyword, std::uint32_t occurrence, const std::string& target_url) {
  json::OrderedJson body;
  body["keyword"] = keyword;
  body["occurrence"] = occurrence;
  body["target_url"] = target_url;
  return json::dump(body);
}

Result<std::optional<PluginCheckResponse>> WpClient::check_tavrin_plugin() const {
  return optional_read(*this, base_url_ + "/wp-json/tavrin/v1/check", "Checking Tavrin Helper plugin",
                       read_plugin_check_response);
}

Result<std::optional<BuilderContentResponse>> WpClient::get_builder_content(std::int64_t post_id) const {
  return optional_read(*this, fmt::format("{}/wp-json/tavrin/v1/posts/{}/content", base_url_, post_id),
                       "Fetching builder content", read_builder_content_response);
}

Result<InsertLinkResponse> WpClient::insert_builder_link(std::int64_t post_id, const std::string& keyword,
                                                         const std::string& target_url,
                                                         std::uint32_t occurrence) const {
  constexpr std::string_view kLabel = "Inserting builder link";
  auto insert =
      request(http::Method::Post, fmt::format("{}/wp-json/tavrin/v1/posts/{}/insert-link", base_url_, post_id));
  insert.json_body(insert_link_body(keyword, occurrence, target_url));
  auto answer = send(insert, kLabel);
  if (!answer) return tl::unexpected(answer.error());
  if (!answer->is_success()) return tl::unexpected(status_failure(*answer, kLabel));
  return decode_answer(*answer, read_insert_link_response);
}

}  // namespace tavrin::wordpress
