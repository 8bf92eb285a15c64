/*
 * Checks the transcript commands by writing small .jsonl files into a temporary home and comparing
 * the JSON they answer. Helpers build single transcript lines and set exact file times, and the
 * fixture registers the commands and knows the folder its default cwd maps to. The parsing tests
 * join lines into one string, write it as a session's file and read it back through the command
 * table, so path mapping, tail reading, parsing, merging and cutting run together. Folder names
 * and session ids are also checked by direct calls.
 */
#include "tools/transcripts.h"

#include "support/test_env.h"
#include "tools/tools.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

using namespace zk;
using namespace zk::test;
namespace fs = std::filesystem;

namespace {

// Transcript lines as Claude Code writes them (one JSON object per line).
std::string line(const std::string& type, const Json& content, const std::string& ts = "2026-01-02T03:04:05.000Z") {
  Json value = {{"type", type}, {"message", {{"role", type}, {"content", content}}}, {"uuid", "u"}};
  // An empty `ts` leaves the field out altogether, which is how the tests get a line without a
  // time.
  if (!ts.empty()) value["timestamp"] = ts;
  // The line feed is part of the result, so calls can be added up to a whole file, and `size()`
  // counts it in the tail arithmetic.
  return to_compact(value) + "\n";
}
Json text_part(const std::string& text) { return {{"type", "text"}, {"text", text}}; }
Json tool_part(const std::string& name) { return {{"type", "tool_use"}, {"id", "t1"}, {"name", name}, {"input", Json::object()}}; }
Json result_part() { return {{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", "done"}}; }

// Takes a string as the unit, so that a two-byte character can be repeated; `std::string(n, c)`
// repeats a single char.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The array holds the access time, then the modification time. ASSERT_EQ returns from this helper
// alone: when it fails, the calling test is marked as failed but runs on.
void set_mtime(const std::string& path, time_t sec, long nsec) {
  const timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

class TranscriptsTest : public TempHome {
 protected:
  // The base goes first, so HOME already points at the temporary folder when the commands are
  // registered.
  void SetUp() override {
    TempHome::SetUp();
    table.emplace(executor);
    register_tool_commands(*table);
  }
  // Written out instead of asking `project_folder_name`, so a changed mapping fails here too: in
  // "/work/my app" both slashes and the space become hyphens.
  std::string folder() { return home + "/.claude/projects/-work-my-app"; }
  std::string file(const std::string& session) { return folder() + "/" + session + ".jsonl"; }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void; a failed command is
  // reported with its error text and the test goes on with `r.value`.
  Json read(const std::string& session, const std::string& cwd = "/work/my app") {
    Reply r = call(*table, executor, "read_transcript", {{"cwd", cwd}, {"sessionId", session}});
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }

  // Declared before `table`, so it is destroyed after the table that was built with it.
  TestExecutor executor;
  std::optional<CommandTable> table;
};

// Expected names as the installed agent created them for these folders.
TEST(TranscriptLocation, MapsAsTheAgentDoes) {
  struct Case {
    const char* cwd;
    const char* folder;
  };
  // ASCII letters and digits stay, and each other UTF-16 unit here becomes its own hyphen. Runs
  // are not collapsed: the colon and backslash after "C" give two hyphens.
  const Case cases[] = {
      {"C:\\work\\app", "C--work-app"},
      {"/home/me/my app", "-home-me-my-app"},
      {"/x/a.b_c", "-x-a-b-c"},
      {"/x/\xC3\xA9t\xC3\xA9", "-x--t-"},        // é is one character
      {"/x/\xF0\x9F\x98\x80" "Z9", "-x---Z9"},   // an emoji is two UTF-16 units
      {"/tmp/zkcli/w\xC3\xB6rk \xF0\x9F\x98\x80 x/my.app_v2", "-tmp-zkcli-w-rk----x-my-app-v2"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(project_folder_name(c.cwd), c.folder) << c.cwd;

  // Past 200 units the name is cut and a hash of the whole path tells such folders apart.
  EXPECT_EQ(project_folder_name("/tmp/zkcli/" + std::string(186, 'c') + "201"), "-tmp-zkcli-" + std::string(186, 'c') + "201");
  // 11 + 187 + 3 = 201 units, one too many: the first 200 stay, which loses the final "1", then a
  // hyphen and the hash follow. The name before has 11 + 186 + 3 = 200 and stays whole.
  EXPECT_EQ(project_folder_name("/tmp/zkcli/" + std::string(187, 'e') + "201"),
            "-tmp-zkcli-" + std::string(187, 'e') + "20-cozrgr");
  EXPECT_EQ(project_folder_name("/tmp/zkcli/" + std::string(188, 'd') + "202"),
            "-tmp-zkcli-" + std::string(188, 'd') + "2-a2bbkj");
  // The literal is split before "end" because "e" is a hex digit and would be read as part of the
  // \x80 escape. The cut falls inside the b run: 11 + 120 + 1 + 68 = 200.
  const std::string mixed = "/tmp/zkcli/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/\xC3\xA9\xF0\x9F\x98\x80" "end";
  EXPECT_EQ(project_folder_name(mixed), "-tmp-zkcli-" + std::string(120, 'a') + "-" + std::string(68, 'b') + "-8hendi");
}

TEST_F(TranscriptsTest, SessionIdsThatCouldLeaveTheFolderNeverReachTheFileSystem) {
  EXPECT_EQ(transcript_path("/work/my app", "abc"), file("abc"));
  // Three files that a loosely built path could hit: the plain session, the one "../x" would
  // reach, and "x" without its ending, where a path cut at a NUL byte would lead.
  write_file(folder() + "/x.jsonl", line("user", "hi"));
  write_file(home + "/.claude/projects/x.jsonl", line("user", "hi"));
  write_file(folder() + "/x", line("user", "hi"));
  // The explicit length 2 keeps the NUL in the last id; without it the string would be the valid
  // id "x".
  for (const std::string& bad : std::vector<std::string>{"", "../x", "a/b", "a\\b", ".", "x.", std::string("x\0", 2)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(transcript_path("/work/my app", bad), std::nullopt);
    EXPECT_EQ(read(bad), Json::array());
    // A refused id is not an error: reading gives an empty list and the time is null, as for a
    // session that has no file.
    EXPECT_TRUE(call(*table, executor, "transcript_mtime", {{"cwd", "/work/my app"}, {"sessionId", bad}}).value.is_null());
  }
}

TEST_F(TranscriptsTest, LatestSessionIsTheNewestJsonlFirstListedAmongEquals) {
  auto latest = [&](const std::string& cwd) {
    return call(*table, executor, "latest_session_id", {{"cwd", cwd}}).value;
  };
  EXPECT_TRUE(latest("/work/my app").is_null());  // no folder
  for (const char* name : {"old.jsonl", "new.jsonl", "newer.txt", ".jsonl", "x.JSONL"}) write_file(folder() + "/" + name, "");
  set_mtime(file("old"), 1700000000, 0);
  set_mtime(file("new"), 1700000100, 5);
  // The three names that must not count get the latest times, so taking any of them for a session
  // would change the answer.
  set_mtime(folder() + "/newer.txt", 1800000000, 0);
  set_mtime(folder() + "/.jsonl", 1800000000, 0);
  set_mtime(folder() + "/x.JSONL", 1800000000, 0);
  EXPECT_EQ(latest("/work/my app"), "new");
  EXPECT_EQ(latest("/work/my-app"), "new");  // same transcript folder

  set_mtime(file("old"), 1700000100, 5);
  std::string first;
  // Both files now have the same time to the nanosecond. Directory order is unspecified, so the
  // test walks the folder itself to learn which of the two is listed first.
  for (const auto& e : fs::directory_iterator(folder())) {
    const std::string name = e.path().filename().string();
    if (name == "old.jsonl" || name == "new.jsonl") {
      // ".jsonl" has 6 characters; what remains is the session id.
      first = name.substr(0, name.size() - 6);
      break;
    }
  }
  EXPECT_EQ(latest("/work/my app"), first);
  // One nanosecond decides, so comparing times in whole seconds or as doubles would not pass.
  set_mtime(file("old"), 1700000100, 6);
  EXPECT_EQ(latest("/work/my app"), "old");
}

TEST_F(TranscriptsTest, MtimeIsSecondsWithAFraction) {
  auto mtime = [&](const std::string& session) {
    return call(*table, executor, "transcript_mtime", {{"cwd", "/work/my app"}, {"sessionId", session}}).value;
  };
  EXPECT_TRUE(mtime("s").is_null());
  write_file(file("s"), "");
  set_mtime(file("s"), 1700000000, 123456789);
  const Json t = mtime("s");
  ASSERT_TRUE(t.is_number_float());
  // Near 1.7 billion, neighbouring doubles lie about 0.00000024 apart, so 123456789 ns cannot
  // survive in full; the value prints with seven decimals.
  EXPECT_EQ(t.get<double>(), 1700000000.0 + 0.1234567);
  EXPECT_EQ(to_compact(t), "1700000000.1234567");
  // Five seconds before the epoch: a negative time is answered with null, like a missing file.
  set_mtime(file("s"), -5, 0);
  EXPECT_TRUE(mtime("s").is_null());
}

// The agent keeps a linked folder's transcripts under the folder's real path.
TEST_F(TranscriptsTest, AFolderReachedThroughALinkIsFoundUnderItsRealPath) {
  const std::string real = root + "/work/real app";
  const std::string link = root + "/work/linked";
  fs::create_directories(real);
  fs::create_directory_symlink(real, link);
  // `canonical` also resolves links in the temporary root itself, so the name is made from the
  // fully real path.
  const std::string dir = home + "/.claude/projects/" + project_folder_name(fs::canonical(real).string());
  write_file(dir + "/s.jsonl", line("user", "fix the build"));
  // The trailing slash matters because a slash maps to a hyphen: using the text as given would
  // look in a folder whose name has one hyphen more.
  for (const std::string& cwd : {link, real, link + "/"}) {
    SCOPED_TRACE(cwd);
    EXPECT_TRUE(call(*table, executor, "transcript_mtime", {{"cwd", cwd}, {"sessionId", "s"}}).value.is_number());
    EXPECT_EQ(read("s", cwd).size(), 1u);
    EXPECT_EQ(call(*table, executor, "latest_session_id", {{"cwd", cwd}}).value, "s");
  }
}

TEST_F(TranscriptsTest, TheAgentsConfigFolderFromItsVariableHoldsTheTranscripts) {
  const std::string agent_dir = root + "/agent config";
  write_file(agent_dir + "/projects/-work-my-app/s.jsonl", line("user", "fix the build"));
  ::setenv("CLAUDE_CONFIG_DIR", agent_dir.c_str(), 1);
  // The commands were registered before the variable was set, so it has to be looked up at call
  // time. Both answers are taken before it is cleared, and checked afterwards.
  const Json there = call(*table, executor, "transcript_mtime", {{"cwd", "/work/my app"}, {"sessionId", "s"}}).value;
  const Json latest = call(*table, executor, "latest_session_id", {{"cwd", "/work/my app"}}).value;
  ::unsetenv("CLAUDE_CONFIG_DIR");
  EXPECT_TRUE(there.is_number());
  EXPECT_EQ(latest, "s");
  // With the variable gone the same call looks under the home folder again, where this session has
  // no file.
  EXPECT_TRUE(call(*table, executor, "transcript_mtime", {{"cwd", "/work/my app"}, {"sessionId", "s"}}).value.is_null());
}

TEST_F(TranscriptsTest, CondensesUserAndAssistantLines) {
  std::string t;
  t += line("user", "fix the build");
  t += line("assistant", Json::array({text_part("Looking."), tool_part("Bash")}), "t2");
  t += line("user", Json::array({result_part()}), "t3");                      // tool results only
  t += line("user", Json::array({tool_part("Odd")}), "t3b");                   // tool names only
  // A line that does not parse, or whose type is neither user nor assistant, is skipped without
  // spoiling the lines around it.
  t += "{not json\n";
  t += to_compact(Json{{"type", "summary"}, {"summary", "s"}}) + "\n";
  // The three bytes are U+3000, a wide space: blank means Unicode white space, not just ASCII.
  t += line("user", " \n\t\xE3\x80\x80", "t4");                               // blank text
  t += line("user", Json::array(), "t5");
  t += line("user", Json::object(), "t6");
  t += line("user", "  keep spaces  ", "");
  // Blank text becomes "", but the tool name keeps the entry alive. The kept user line before it
  // also keeps it from joining the "Looking." entry.
  t += line("assistant", Json::array({text_part(" \n "), tool_part("Edit")}), "t7");
  t += "\r\n";
  // The bare string and the tool result are passed over, and the two texts are joined with an
  // empty line between them.
  t += line("user", Json::array({text_part("a"), "junk", result_part(), text_part("b")}), "t8");
  t.insert(t.size() - 1, "\r");  // CRLF ending
  // Three gaps at once: no role, so it comes from `type`; a time that is not a string, which reads
  // as ""; and no line feed at the end of the file.
  t += to_compact(Json{{"type", "user"}, {"message", {{"content", "no feed"}}}, {"timestamp", 7}});
  write_file(file("s"), t);

  // The last two entries are both from the user and stay apart; joining is for assistant lines.
  const Json expected = Json::parse(R"([
    {"role":"user","text":"fix the build","ts":"2026-01-02T03:04:05.000Z","tools":[]},
    {"role":"assistant","text":"Looking.","ts":"t2","tools":["Bash"]},
    {"role":"user","text":"  keep spaces  ","ts":"","tools":[]},
    {"role":"assistant","text":"","ts":"t7","tools":["Edit"]},
    {"role":"user","text":"a\n\nb","ts":"t8","tools":[]},
    {"role":"user","text":"no feed","ts":"","tools":[]}
  ])");
  EXPECT_EQ(read("s"), expected);
}

TEST_F(TranscriptsTest, MergesAssistantRuns) {
  std::string t;
  t += line("assistant", Json::array({text_part("first")}), "t1");
  // A line with tools alone adds no text, so "first" and "second" end up with a single separator
  // between them.
  t += line("assistant", Json::array({tool_part("Read")}), "t2");
  t += line("assistant", Json::array({text_part("second")}), "");
  t += line("assistant", Json::array({text_part("third"), tool_part("")}), "t4");
  t += line("user", "next");
  t += line("assistant", Json::array({tool_part("Grep")}), "t6");
  t += line("assistant", Json::array({tool_part("Glob")}), "");  // no time: the run keeps t6
  write_file(file("s"), t);
  const Json got = read("s");
  ASSERT_EQ(got.size(), 3u);
  // The run takes the time of its last line that has one, t4, and an empty tool name is kept in
  // its place.
  EXPECT_EQ(got[0], (Json{{"role", "assistant"}, {"text", "first\n\nsecond\n\nthird"}, {"ts", "t4"}, {"tools", {"Read", ""}}}));
  EXPECT_EQ(got[2], (Json{{"role", "assistant"}, {"text", ""}, {"ts", "t6"}, {"tools", {"Grep", "Glob"}}}));
}

TEST_F(TranscriptsTest, CutsTextsAt2000Characters) {
  const std::string e = "\xC3\xA9";  // two bytes, one character
  std::string t;
  t += line("user", repeat(e, 2000));
  t += line("user", repeat(e, 2001));
  // The separator counts too: 1000 + 2 + 999 = 2001, so one "b" goes and the dots are added on top
  // of the 2000.
  t += line("user", Json::array({text_part(repeat("a", 1000)), text_part(repeat("b", 999))}));  // 2001 joined
  t += line("assistant", Json::array({text_part(repeat("c", 1500))}));
  // Neither line is too long alone. Together they make 1500 + 2 + 1500, so the limit applies to
  // the joined text and leaves 498 of the "d".
  t += line("assistant", Json::array({text_part(repeat("d", 1500))}));
  write_file(file("s"), t);
  const Json got = read("s");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0]["text"], repeat(e, 2000));
  EXPECT_EQ(got[1]["text"], repeat(e, 2000) + "...");
  EXPECT_EQ(got[2]["text"], repeat("a", 1000) + "\n\n" + repeat("b", 998) + "...");
  EXPECT_EQ(got[3]["text"], repeat("c", 1500) + "\n\n" + repeat("d", 498) + "...");
}

TEST_F(TranscriptsTest, KeepsTheNewest30) {
  std::string t;
  // Alternating roles keep assistant lines from being joined, so 45 lines remain 45 entries.
  for (int i = 0; i < 45; ++i) t += line(i % 2 == 0 ? "user" : "assistant", "m" + std::to_string(i));
  write_file(file("s"), t);
  const Json got = read("s");
  ASSERT_EQ(got.size(), 30u);
  // 45 - 30 = 15, an odd number and so an assistant line: the list may begin with an answer whose
  // question is gone.
  EXPECT_EQ(got.front()["text"], "m15");
  EXPECT_EQ(got.front()["role"], "assistant");
  EXPECT_EQ(got.back()["text"], "m44");
}

TEST_F(TranscriptsTest, ReadsOnlyTheTailAndDropsItsFirstLine) {
  // The tail begins exactly at the start of the "cut" line, which must still be dropped.
  const std::string after = line("user", "kept") + line("assistant", Json::array({text_part("also kept")}));
  // The same line without padding; each "x" adds one byte, so the padded line and `after` together
  // fill the tail exactly.
  const std::string shell = line("user", "cut");
  std::string cut = line("user", "cut" + repeat("x", transcript_tail_bytes - after.size() - shell.size()));
  ASSERT_EQ(cut.size() + after.size(), transcript_tail_bytes);
  std::string head;
  while (head.size() < 80000) head += line("user", "head");
  write_file(file("s"), head + cut + after);
  // The head is just over 80000 bytes, so this also fails if the tail constant drops below roughly
  // 520000.
  ASSERT_GE(fs::file_size(file("s")), 600000u);
  const Json got = read("s");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["text"], "kept");
  EXPECT_EQ(got[1]["text"], "also kept");

  // Exactly the tail's size: nothing is cut.
  write_file(file("s"), cut + after);
  const Json whole = read("s");
  ASSERT_EQ(whole.size(), 3u);
  // Looks at the beginning only, since this long text is itself shortened to 2000 characters.
  EXPECT_TRUE(whole[0]["text"].get<std::string>().starts_with("cutxxx"));

  // A tail with no line feed at all leaves nothing.
  write_file(file("s"), head + repeat("y", transcript_tail_bytes));
  EXPECT_EQ(read("s"), Json::array());
  // A cut inside a multi-byte character only spoils the dropped line.
  write_file(file("s"), "\xC3" + repeat("\xC3\xA9", transcript_tail_bytes / 2) + "\n" + line("user", "\xC3\xA9!"));
  EXPECT_EQ(read("s").at(0)["text"], "\xC3\xA9!");
}

TEST_F(TranscriptsTest, MissingOrUnreadableTranscriptIsEmpty) {
  EXPECT_EQ(read("none"), Json::array());
  // A directory named like a transcript: the path exists but cannot be read as a file.
  fs::create_directories(file("dir"));
  EXPECT_EQ(read("dir"), Json::array());
  // Leaving out the session id altogether fails the command, unlike an id that finds nothing.
  EXPECT_FALSE(call(*table, executor, "read_transcript", {{"cwd", "/work/my app"}}).ok);
}
