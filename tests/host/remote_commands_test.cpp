#include "remote/remote_commands.h"

#include "../fixtures/remote_api/stand_in.h"
#include "support/test_env.h"

#include <gmock/gmock.h>

using namespace zk;
using zk::test::RemoteStandIn;
using zk::test::TestExecutor;
using ::testing::StartsWith;

namespace {

struct Remote {
  RemoteStandIn api;
  TestExecutor executor;
  CommandTable table{executor};

  Remote() { register_remote_commands(table, api.settings()); }

  Reply call(const std::string& name, const Json& args) { return test::call(table, executor, name, args); }
};

// Satisfies both records read from "pair": the code reader skips the device fields.
const char* pair_reply = R"({"device_id":"dev-1","device_token":"tok-1","code":"K7Q2","expires":"2026-12-19T01:00:00Z","extra":[1]})";
const char* push_reply = R"({"commands":[{"id":3,"kind":"enc","payload":{"enc":"c2VhbGVk"}}],"paired":true})";

}  // namespace

TEST(RemoteCommands, PostTheirBodiesAndAnswerTheirRecords) {
  struct Case {
    const char* name;
    Json args;
    const char* path;
    const char* body;           // as the service received it
    const char* authorization;  // nullptr: none sent
    Json answer;
  };
  const Json code = {{"code", "K7Q2"}, {"expires", "2026-12-19T01:00:00Z"}};
  // The service's reply has no `tile_id`; the answer still carries the key, set to null.
  const Json pushed = {
      {"commands", {{{"id", 3}, {"tile_id", nullptr}, {"kind", "enc"}, {"payload", {{"enc", "c2VhbGVk"}}}}}}, {"paired", true}};
  // The platform in the `remote_pair` arguments is ignored: `windows` goes in and `linux` is sent.
  // For `remote_push`, a null `state` and an absent one both leave the key out of the body, while
  // a given one is sent with its keys sorted, `enc` before `v`.
  const Case cases[] = {
      {"remote_pair", {{"name", "Linux PC"}, {"platform", "windows"}}, "/api/remote/pair",
       R"({"name":"Linux PC","platform":"linux"})", nullptr,
       {{"device_id", "dev-1"}, {"device_token", "tok-1"}, {"code", "K7Q2"}, {"expires", "2026-12-19T01:00:00Z"}}},
      {"remote_code", {{"token", "tok-1"}}, "/api/remote/pair", R"({"code":true})", "Bearer tok-1", code},
      {"remote_attach_key_box", {{"token", "tok-1"}, {"code", "K7Q2"}, {"keyBox", "Ym94"}}, "/api/remote/pair",
       R"({"code":true,"keep_code":"K7Q2","key_box":"Ym94"})", "Bearer tok-1", code},
      {"remote_push", {{"token", "tok-1"}, {"state", nullptr}, {"done", Json::array()}}, "/api/remote/push", R"({"done":[]})",
       "Bearer tok-1", pushed},
      {"remote_push", {{"token", "tok-1"}, {"done", {5}}}, "/api/remote/push", R"({"done":[5]})", "Bearer tok-1", pushed},
      {"remote_push", {{"token", "tok-1"}, {"state", Json::parse(R"({"v":2,"enc":"AAEC"})")}, {"done", {7, 9}}},
       "/api/remote/push", R"({"done":[7,9],"state":{"enc":"AAEC","v":2}})", "Bearer tok-1", pushed},
  };
  Remote remote;
  remote.api.reply("/api/remote/pair", {{"body", pair_reply}});
  remote.api.reply("/api/remote/push", {{"body", push_reply}});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    const Reply r = remote.call(c.name, c.args);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, c.answer);
    const std::vector<Json> seen = remote.api.requests();
    ASSERT_EQ(seen.size(), i + 1);
    const Json& request = seen.back();
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], c.path);
    EXPECT_EQ(request["body"], c.body);
    EXPECT_EQ(RemoteStandIn::header(request, "Content-Type"), "application/json");
    EXPECT_EQ(RemoteStandIn::header(request, "Authorization"),
              c.authorization ? std::optional<std::string>(c.authorization) : std::nullopt);
  }
}

TEST(RemoteCommands, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"remote_pair", Json::object(), "command remote_pair missing required key name"},
      {"remote_code", {{"token", 5}}, "invalid args `token` for command `remote_code`: invalid type: integer `5`, expected a string"},
      {"remote_attach_key_box", {{"token", "t"}, {"code", "K"}}, "command remote_attach_key_box missing required key keyBox"},
      {"remote_push", {{"token", "t"}, {"state", nullptr}, {"done", {1, 2.5}}}, "invalid args `done` for command `remote_push`"},
      {"remote_push", {{"state", nullptr}, {"done", Json::array()}}, "command remote_push missing required key token"},
  };
  Remote remote;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = remote.call(c.name, c.args);
    EXPECT_FALSE(r.ok);
    // Only the start of the error is compared, so the `done` row, where 2.5 is not an integer,
    // leaves the rest of its text open.
    EXPECT_THAT(r.error, StartsWith(c.error));
  }
  EXPECT_TRUE(remote.api.requests().empty());
}

TEST(RemoteCommands, FailuresAnswerTheStatusOrTheReadersText) {
  Remote remote;
  remote.api.reply("/api/remote/push", {{"status", 401}, {"body", "{\"error\":\"unknown device\"}"}});
  remote.api.reply("/api/remote/pair", {{"body", R"({"code":"K7Q2"})"}});
  const Json push_args = {{"token", "old"}, {"state", nullptr}, {"done", {1}}};

  EXPECT_EQ(remote.call("remote_push", push_args).error, "401 {\"error\":\"unknown device\"}");
  // Both commands get the same 15-character reply, and the position is that of its closing brace.
  // The code reader lacks only `expires`; the pair reader lacks several fields and names
  // `device_id`, the first of its record.
  EXPECT_EQ(remote.call("remote_code", {{"token", "t"}}).error, "missing field `expires` at line 1 column 15");
  EXPECT_EQ(remote.call("remote_pair", {{"name", "Linux PC"}}).error, "missing field `device_id` at line 1 column 15");

  // Setting a reply again for the same path replaces the earlier one. With status 200 the HTML
  // page counts as a successful post, so it is the reader that refuses it, at its first character.
  remote.api.reply("/api/remote/pair", {{"status", 200}, {"body", "<html><body>Bad gateway</body></html>"}});
  EXPECT_EQ(remote.call("remote_code", {{"token", "t"}}).error, "expected value at line 1 column 1");
  remote.api.reply("/api/remote/push", {{"body", R"({"commands":[{"id":1,"kind":"enc","payload":{}}]})"}});
  EXPECT_EQ(remote.call("remote_push", push_args).error, "missing field `paired` at line 1 column 49");
}
