#include "remote/remote_commands.h"

#include "remote/remote_records.h"

#include <memory>

namespace zk {
namespace {

// The platform word that the service records for a paired wall.
#if defined(_WIN32)
constexpr const char* platform_name = "windows";
#elif defined(__APPLE__)
constexpr const char* platform_name = "macos";
#else
constexpr const char* platform_name = "linux";
#endif

using RecordReader = Result<Json> (*)(std::string_view);

Reply relay(const RemoteSettings& settings, std::string_view path, const std::optional<std::string>& token, const Json& body,
            RecordReader read) {
  PostResult posted = remote_post(settings, path, token, body);
  if (!posted) return Reply::fail(posted.error());
  return Reply::from(read(posted.value()));
}

}  // namespace

void register_remote_commands(CommandTable& table) { register_remote_commands(table, RemoteSettings::of_build()); }

void register_remote_commands(CommandTable& table, RemoteSettings settings) {
  // The handlers outlive this call, so each holds a share of the settings rather than a reference
  // to the parameter.
  auto s = std::make_shared<const RemoteSettings>(std::move(settings));

  table.add_event("remote_pair", [s](const Args& a) {
    const std::string name = a.text("name");
    // No token is sent here, since the reply to this request is what supplies `device_token`.
    return relay(*s, "pair", std::nullopt, Json{{"name", name}, {"platform", platform_name}}, read_pair_result);
  });

  table.add_event("remote_code", [s](const Args& a) {
    const std::string token = a.text("token");
    return relay(*s, "pair", token, Json{{"code", true}}, read_code_result);
  });

  table.add_event("remote_attach_key_box", [s](const Args& a) {
    const std::string token = a.text("token");
    const std::string code = a.text("code");
    const std::string key_box = a.text("keyBox");
    return relay(*s, "pair", token, Json{{"code", true}, {"keep_code", code}, {"key_box", key_box}}, read_code_result);
  });

  table.add_event("remote_push", [s](const Args& a) {
    const std::string token = a.text("token");
    Json state = a.json_or_null("state");
    const std::vector<std::int64_t> done = a.integers("done");
    Json body = Json::object();
    body["done"] = done;
    // A null state leaves the key out instead of sending null, while `done` is sent even when
    // empty: no state and no ids give {"done":[]}.
    if (!state.is_null()) body["state"] = std::move(state);
    return relay(*s, "push", token, body, read_push_result);
  });
}

}  // namespace zk
