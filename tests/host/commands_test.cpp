/*
 * Runs a `CommandTable` with a handful of sample commands and checks the `Reply` that comes back
 * for good and bad arguments. A command's body reads its arguments through `Args`, and a read that
 * fails ends the body and becomes a refusal whose text names the command or key. Commands come in
 * three kinds: event commands that reply from their body, pool commands with a fallback value for
 * a failing body, and deferred ones that keep the reply function and use it later. `Fixture`
 * registers the first two kinds, and a test adds the third itself.
 */
#include "lib/commands.h"

#include "support/test_env.h"

#include <gmock/gmock.h>

using namespace zk;
using zk::test::TestExecutor;
using ::testing::HasSubstr;

namespace {

// The executor is declared before the table because the table is constructed with it. A registered
// body captures `this`, so a `Fixture` must stay where it was built.
struct Fixture {
  TestExecutor executor;
  CommandTable table{executor};
  int resized = 0;

  Fixture() {
    table.add_event("pty_resize", [this](const Args& a) {
      a.text("id");
      a.count16("cols");
      a.count16("rows");
      // Counted after the three reads, so `resized` stays 0 when one of them refuses its argument.
      ++resized;
      return Reply::of(nullptr);
    });
    table.add_event("remote_push", [](const Args& a) {
      // `state` may be missing and then reads as null, while `done` must be a list of integers.
      return Reply::of(Json{{"state", a.json_or_null("state")}, {"done", a.integers("done")}});
    });
    table.add_event("hook_port", [](const Args&) { return Reply::of(7790); });
    table.add_event("takes_texts", [](const Args& a) { return Reply::of(a.texts("args")); });
    table.add_event("big", [](const Args& a) { return Reply::of(a.count64("n")); });
    table.add_event("pty_spawn", [](const Args& a) {
      SpawnArgs s = a.spawn_args("a");
      return Reply::of(Json{{"id", s.id}, {"env", s.env.size()}, {"cols", s.cols}});
    });
    // The second argument is the value sent when the body throws. `line` is read first, so "boom"
    // throws before `timeoutMs` is looked at.
    table.add_pool("run_shell", Json{{"code", -1}}, [](const Args& a) -> Reply {
      if (a.text("line") == "boom") throw std::runtime_error("body failed");
      return Reply::of(a.count64("timeoutMs"));
    });
  }
};

}  // namespace

TEST(CommandTable, RefusesBadArgumentsBeforeTheBodyRuns) {
  struct Case {
    const char* name;
    Json args;
    const char* error;  // substring of the refusal; empty means accepted
  };
  // A 16-bit count takes 0 to 65535, so 65535 and 0 pass while 70000 and -1 do not. `1e2` is
  // refused although it equals 100, because JSON holds it as a floating-point number. A null `id`
  // is invalid rather than missing, and an unknown key such as `extra` is ignored. The largest
  // 64-bit value passes `big`. An `env` item must be a pair, so `["A"]` is refused.
  const Case cases[] = {
      {"pty_resize", {{"id", "t"}, {"cols", 80}}, "command pty_resize missing required key rows"},
      {"pty_resize", {{"id", "t"}, {"cols", 70000}, {"rows", 4}}, "invalid args `cols` for command `pty_resize`"},
      {"pty_resize", {{"id", "t"}, {"cols", -1}, {"rows", 4}}, "invalid args `cols`"},
      {"pty_resize", {{"id", "t"}, {"cols", 80.5}, {"rows", 4}}, "invalid args `cols`"},
      {"pty_resize", {{"id", "t"}, {"cols", 1e2}, {"rows", 4}}, "invalid args `cols`"},
      {"pty_resize", {{"id", nullptr}, {"cols", 80}, {"rows", 4}}, "invalid args `id`"},
      {"pty_resize", {{"id", "t"}, {"cols", 65535}, {"rows", 0}, {"extra", true}}, ""},
      {"big", {{"n", 18446744073709551615ULL}}, ""},
      {"big", {{"n", -5}}, "invalid args `n`"},
      {"takes_texts", {{"args", {"a", 1}}}, "invalid args `args`"},
      {"takes_texts", {{"args", "a"}}, "invalid args `args`"},
      {"remote_push", {{"done", {1, 2}}}, ""},
      {"remote_push", {{"done", {1, 2.5}}}, "invalid args `done`"},
      {"pty_spawn", {{"a", {{"id", "x"}}}}, "missing field `program`"},
      {"pty_spawn",
       {{"a",
         {{"id", "x"}, {"program", "sh"}, {"args", Json::array()}, {"cwd", ""}, {"env", Json::array({Json::array({"A", "1"})})},
          {"cols", 80}, {"rows", 24}}}},
       ""},
      {"pty_spawn",
       {{"a",
         {{"id", "x"}, {"program", "sh"}, {"args", Json::array()}, {"cwd", ""}, {"env", Json::array({Json::array({"A"})})}, {"cols", 80},
          {"rows", 24}}}},
       "invalid args `a`"},
  };
  for (const Case& c : cases) {
    // A new fixture for each row starts `resized` at 0, so a count left by an accepted row cannot
    // reach the next.
    Fixture f;
    Reply r = test::call(f.table, f.executor, c.name, c.args);
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok) << r.error;
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_THAT(r.error, HasSubstr(c.error));
      EXPECT_EQ(f.resized, 0);
    }
  }
}

TEST(CommandTable, MatchesNamesExactly) {
  Fixture f;
  // Wrong case, a trailing space, a shorter name, a longer name and the empty name are all
  // unknown. `dispatch` then returns false and leaves the reply function uncalled, so the caller
  // has to answer, with `not_found_text` for example.
  for (const char* name : {"Hook_port", "hook_port ", "hook_por", "hook_portx", ""}) {
    bool called = false;
    EXPECT_FALSE(f.table.dispatch(name, Json::object(), [&](Reply) { called = true; })) << name;
    EXPECT_FALSE(called);
  }
  EXPECT_EQ(not_found_text("Hook_port"), "command Hook_port not found");
  Reply r = test::call(f.table, f.executor, "hook_port", {{"unused", 1}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, 7790);
}

TEST(CommandTable, MissingJsonOrNullReadsAsNull) {
  Fixture f;
  Reply r = test::call(f.table, f.executor, "remote_push", {{"done", Json::array()}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value["state"].is_null());
}

TEST(CommandTable, PoolCommandsAnswerOnMainAndFallBackWhenTheBodyFails) {
  Fixture f;
  Reply ok = test::call(f.table, f.executor, "run_shell", {{"line", "x"}, {"timeoutMs", 5}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, 5);
  // A body that throws still gives `ok`, with the fallback as its value. A refused argument is
  // kept apart from that: the last call lacks `timeoutMs` and gets an error, not the code -1.
  Reply failed = test::call(f.table, f.executor, "run_shell", {{"line", "boom"}, {"timeoutMs", 5}});
  ASSERT_TRUE(failed.ok);
  EXPECT_EQ(failed.value, (Json{{"code", -1}}));
  Reply refused = test::call(f.table, f.executor, "run_shell", {{"line", "x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.error, HasSubstr("missing required key timeoutMs"));
}

TEST(CommandTable, AnswersAMainThreadCommandHereAndNow) {
  Fixture f;
  // An empty optional means that no reply can be had at once, for an unknown name too; a refusal
  // is a reply and comes back with `ok` false.
  std::optional<Reply> port = f.table.answer_now("hook_port");
  ASSERT_TRUE(port.has_value());
  EXPECT_TRUE(port->ok);
  EXPECT_EQ(port->value, 7790);
  // Called without arguments, a command that needs some is refused as from the page.
  std::optional<Reply> refused = f.table.answer_now("pty_resize");
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->ok);
  EXPECT_THAT(refused->error, HasSubstr("missing required key id"));
  EXPECT_EQ(f.resized, 0);
  // Pool commands answer later, on the main thread: none here.
  EXPECT_FALSE(f.table.answer_now("run_shell").has_value());
  EXPECT_FALSE(f.table.answer_now("no_such_command").has_value());
}

TEST(CommandTable, DeferredCommandsAnswerLaterOnceAndRefuseTheirArgumentsAtOnce) {
  Fixture f;
  std::vector<ReplyFn> waiting;
  f.table.add_deferred("pick", [&](const Args& a, ReplyFn answer) {
    const bool folder = a.optional_flag("directory").value_or(false);
    const auto title = a.optional_text("title");
    // The values are read at once and captured by copy, because `a` is a reference that belongs to
    // the call of the body and this function runs later.
    waiting.push_back([answer, folder, title](Reply) {
      answer(Reply::of(Json{{"folder", folder}, {"title", title.value_or("-")}}));
    });
  });
  std::vector<Reply> answers;
  auto record = [&](Reply r) { answers.push_back(std::move(r)); };

  // A null `title` counts as not given, which the "-" in the answer shows.
  EXPECT_TRUE(f.table.dispatch("pick", {{"directory", true}, {"title", nullptr}}, record));
  EXPECT_TRUE(answers.empty()) << "answered before the body's own time";
  ASSERT_EQ(waiting.size(), 1u);
  waiting[0](Reply{});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].value, (Json{{"folder", true}, {"title", "-"}}));

  // Refused arguments answer at once, with the readers' own texts, and the body does nothing.
  for (const auto& [args, error] : std::vector<std::pair<Json, std::string>>{
           {{{"directory", 1}}, "invalid args `directory` for command `pick`: expected a boolean"},
           {{{"title", false}}, "invalid args `title` for command `pick`: expected a string"}}) {
    answers.clear();
    EXPECT_TRUE(f.table.dispatch("pick", args, record));
    ASSERT_EQ(answers.size(), 1u) << args.dump();
    EXPECT_EQ(answers[0].error, error);
  }
  // Still the one entry from the first call: a refused read ends the body before it can queue
  // anything.
  EXPECT_EQ(waiting.size(), 1u);
  EXPECT_EQ(f.table.runs("pick"), Runs::event);
  EXPECT_FALSE(f.table.answer_now("pick").has_value()) << "a deferred command cannot answer here and now";
}
