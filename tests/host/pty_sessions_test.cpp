// The pty commands on real pseudo terminals and real processes.
#include "pty_test_fixture.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <sstream>

using namespace zk;
using namespace zk::test;
using ::testing::HasSubstr;
using ::testing::Not;

class PtySessionsTest : public PtyTest {};

TEST_F(PtySessionsTest, ShellEchoesTypedInputAndSeesTheClampedSize) {
  // 0 by 0 opens a 20 by 4 terminal; the shell is found through PATH.
  ASSERT_TRUE(spawn("t1", "sh", {"-i"}, home, Json::array(), 0, 0).ok);
  // The quotes make the two waits below distinct: the terminal echoes hel''lo as typed, while the
  // shell prints the joined word.
  ASSERT_TRUE(write("t1", "echo hel''lo\n").ok);
  ASSERT_TRUE(wait_output("t1", "echo hel''lo")) << output_of("t1");  // the terminal's echo of the input
  ASSERT_TRUE(wait_output("t1", "hello\r\n")) << output_of("t1");

  struct Step {
    int cols, rows;
    std::string expect;
  };
  // stty prints rows before columns, so 120 by 40 reads "40 120". The other two sizes are raised
  // to the minimum of 20 columns and 4 rows and read "4 20".
  for (const Step& step : {Step{120, 40, "40 120\r\n"}, Step{10, 2, "4 20\r\n"}, Step{0, 0, "4 20\r\n"}}) {
    ASSERT_TRUE(resize("t1", step.cols, step.rows).ok);
    // The search starts at this position, because the last two steps expect the same text and the
    // earlier answer would otherwise satisfy the later step.
    const std::size_t seen = output_of("t1").size();
    ASSERT_TRUE(write("t1", "stty size\n").ok);
    ASSERT_TRUE(sink->wait_for(
        [&](const std::vector<Event>& all) { return text_of(only(all, "t1")).find(step.expect, seen) != std::string::npos; },
        pty_wait))
        << step.cols << "x" << step.rows << ": " << output_of("t1").substr(seen);
  }

  ASSERT_TRUE(kill("t1").ok);
  ASSERT_TRUE(wait_exits("t1", 1));
  // Leaves time for a second exit event, which would show up in the count below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto events = events_of("t1");
  EXPECT_EQ(exits_in(events), 1);
  EXPECT_EQ(events.back().name, "pty:exit");
  EXPECT_EQ(events.back().payload, (Json{{"id", "t1"}, {"code", nullptr}}));
  EXPECT_EQ(write("t1", "x").error, "no tile");
}

TEST_F(PtySessionsTest, SpawnFirstLinesLogTheQuotedArguments) {
  // One argument for each quoting case: plain, quotes, a backslash, tab and line break, control
  // characters, and an empty one.
  const std::vector<std::string> args = {"plain", "say \"hi\"", "back\\slash", "tab\tnew\nline", "\x1b[0m\x7f", ""};
  ASSERT_TRUE(spawn("t2", "true", args, home).ok);
  ASSERT_TRUE(kill("t2").ok);
  ASSERT_TRUE(kill("ghost").ok);
  const std::string expected_spawn = "spawn t2 true [\"plain\", \"say \\\"hi\\\"\", \"back\\\\slash\", "
                                     "\"tab\\tnew\\nline\", \"\\u{1b}[0m\\u{7f}\", \"\"] in " + home + "\n";
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr(expected_spawn));
  EXPECT_THAT(log, HasSubstr(" kill t2\n"));
  EXPECT_THAT(log, HasSubstr(" kill ghost\n"));
  EXPECT_LT(log.find("spawn t2"), log.find("kill t2"));

  // The log names the folder that was asked for, although the program runs in a fallback folder
  // when that one does not exist.
  ASSERT_TRUE(spawn("t3", "true", {}, "/no/such/folder").ok);
  EXPECT_THAT(log_text(), HasSubstr(" spawn t3 true [] in /no/such/folder\n"));
}

TEST_F(PtySessionsTest, UnknownIdsAnswerNoTileAndKillAnswersNull) {
  EXPECT_EQ(write("nobody", "x").error, "no tile");
  EXPECT_EQ(resize("nobody", 80, 24).error, "no tile");
  // Killing an unknown id succeeds where writing and resizing are refused, so closing a tile twice
  // is no error.
  const Reply killed = kill("nobody");
  EXPECT_TRUE(killed.ok);
  EXPECT_EQ(killed.value, nullptr);
  EXPECT_THAT(log_text(), HasSubstr(" kill nobody\n"));
}

TEST_F(PtySessionsTest, ArgumentErrorsAreRefusedBeforeAnythingIsLoggedOrStarted) {
  // A complete, valid call. Each spawn case below, apart from the empty one, changes or removes a
  // single key of it, so a refusal can be traced to that key.
  const Json good = {{"id", "t4"}, {"program", "true"}, {"args", Json::array()}, {"cwd", "/"},
                     {"env", Json::array()}, {"cols", 80}, {"rows", 24}};
  // The spawn command takes its arguments wrapped in an object under "a", while the other commands
  // take them at the top level.
  auto with = [&](const char* key, const Json& value) {
    Json a = good;
    a[key] = value;
    return Json{{"a", a}};
  };
  auto without = [&](const char* key) {
    Json a = good;
    a.erase(key);
    return Json{{"a", a}};
  };
  // Sizes have to fit in 16 bits: 65536 is one past the largest value, and -1 is below the
  // smallest.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"pty_spawn", Json::object()},
      {"pty_spawn", without("cols")},
      {"pty_spawn", without("env")},
      {"pty_spawn", with("cols", 65536)},
      {"pty_spawn", with("rows", -1)},
      {"pty_spawn", with("args", Json::array({"ok", 1}))},
      {"pty_spawn", with("env", Json::array({Json::array({"ONLY_NAME"})}))},
      {"pty_spawn", with("id", 7)},
      {"pty_write", {{"id", "t4"}}},
      {"pty_resize", {{"id", "t4"}, {"cols", 80}, {"rows", 70000}}},
      {"pty_kill", {{"ids", "t4"}}},
  };
  for (const auto& [name, args] : calls) {
    const Reply r = run(name, args);
    EXPECT_FALSE(r.ok) << name << " " << args.dump();
    EXPECT_FALSE(r.error.empty());
  }
  // The file must not even exist, which shows that the arguments are checked before the spawn or
  // kill line is written.
  EXPECT_FALSE(file_exists(log_file_path())) << log_text();
  // A session started by mistake would have time to send output or its exit.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(PtySessionsTest, AFailedStartNamesCommandFolderAndReasonAndStoresNothing) {
  const std::string plain_file = home + "/not-executable";
  write_file(plain_file, "#!/bin/sh\necho never\n");
  ::chmod(plain_file.c_str(), 0644);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string expect;
  };
  // Three ways to fail: a name found in no PATH folder, a file without execute permission, and an
  // argument with a zero byte, which a C string cannot carry. The explicit length of 3 keeps that
  // byte in the std::string.
  const std::vector<Case> cases = {
      {"zk-no-such-program", {"-x", "two words"},
       "exec `zk-no-such-program -x \"two words\"` in cwd `" + home + "` failed: No such file or directory"},
      {plain_file, {}, "exec `" + plain_file + "` in cwd `" + home + "` failed: Permission denied"},
      {"true", {std::string("a\0b", 3)}, "invalid encoding for command line argument \"a\\0b\""},
  };
  for (const Case& c : cases) {
    const Reply r = spawn("t5", c.program, c.args, home);
    EXPECT_FALSE(r.ok) << c.program;
    EXPECT_THAT(r.error, HasSubstr(c.expect));
    // A start that failed leaves no session under the id.
    EXPECT_EQ(write("t5", "x").error, "no tile") << c.program;
    // The spawn line is written before the start is tried, so the log shows failed starts too.
    EXPECT_THAT(log_text(), HasSubstr(" spawn t5 " + c.program + " "));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(events_of("t5").empty());
}

TEST_F(PtySessionsTest, ProgramIsLookedUpInTheChildsPathWithTheEnvironmentOverlaid) {
  // The first PATH folder holds a file of that name that cannot run: the lookup passes it by.
  const std::string skipped = root + "/skipped";
  const std::string tools = root + "/tools";
  write_file(skipped + "/zk-tool", "#!/bin/sh\necho wrong\n");
  ::chmod((skipped + "/zk-tool").c_str(), 0644);
  // Prints the overlaid variable, the inherited one and the working folder, each closed by a
  // colon, so the exact comparison also notices an empty value.
  write_file(tools + "/zk-tool", "#!/bin/sh\nprintf 'tool:%s:%s:%s:' \"$ZK_A\" \"$ZK_HOST\" \"$(pwd)\"\n");
  ::chmod((tools + "/zk-tool").c_str(), 0755);
  ::setenv("ZK_HOST", "from-host", 1);
  const std::string other_home = root + "/other-home";
  std::filesystem::create_directories(other_home);

  struct Case {
    std::string cwd;
    Json extra_env;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {tmp, Json::array(), "tool:2:from-host:" + tmp + ":"},
      {"/no/such/folder", Json::array(), "tool:2:from-host:" + home + ":"},  // falls back to HOME
      {skipped + "/zk-tool", Json::array(), "tool:2:from-host:" + home + ":"},  // not a folder
      {"/no/such/folder", Json::array({Json::array({"HOME", other_home})}), "tool:2:from-host:" + other_home + ":"},
      {"/no/such/folder", Json::array({Json::array({"HOME", "/no/home"})}),
       "tool:2:from-host:" + std::filesystem::current_path().string() + ":"},  // the host's own folder
  };
  int n = 0;
  for (const Case& c : cases) {
    // ZK_A is given twice and the cases expect 2: the later pair wins.
    Json env = Json::array({Json::array({"PATH", skipped + ":" + tools + ":/usr/bin:/bin"}),
                            Json::array({"ZK_A", "1"}), Json::array({"ZK_A", "2"})});
    // The pairs of the case come last, after the common ones, and a HOME among them also decides
    // the fallback folder.
    for (const auto& pair : c.extra_env) env.push_back(pair);
    // A fresh id per case keeps the output of one run out of the next comparison.
    const std::string id = "t6-" + std::to_string(n++);
    ASSERT_TRUE(spawn(id, "zk-tool", {}, c.cwd, env).ok) << c.cwd;
    ASSERT_TRUE(wait_exits(id, 1)) << c.cwd;
    EXPECT_EQ(output_of(id), c.expect) << c.cwd;
  }
  ::unsetenv("ZK_HOST");
}

TEST_F(PtySessionsTest, ABareNameMissingFromPathIsNeverTakenFromTheTilesFolder) {
  // A folder opened as a tile may hold anything, for example a cloned repository with a
  // file named like the program that the tile starts.
  const std::string project = root + "/project";
  // The file is made executable and its folder is the tile's working folder, so nothing but the
  // lookup rule keeps it from running.
  write_file(project + "/zk-local-tool", "#!/bin/sh\necho planted\n");
  ::chmod((project + "/zk-local-tool").c_str(), 0755);
  int n = 0;
  for (const std::string path : {"/usr/bin:/bin", ""}) {
    const std::string id = "t6b-" + std::to_string(n++);
    const Reply r = spawn(id, "zk-local-tool", {}, project, Json::array({Json::array({"PATH", path})}));
    EXPECT_FALSE(r.ok) << "PATH=" << path;
    EXPECT_THAT(r.error, HasSubstr("No such file or directory")) << "PATH=" << path;
    // Gives a program started despite the error time to print, so that the next check would see
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_THAT(output_of(id), Not(HasSubstr("planted"))) << "PATH=" << path;
  }
}

TEST_F(PtySessionsTest, NaturalExitEndsTheOutputWithOneExitAndReapsTheChild) {
  // Octal 377 and 376 can never occur in UTF-8, so each is replaced on its own. 303 opens a
  // two-byte character, but the bracket after it cannot continue one: the lead byte is replaced
  // and the bracket is kept.
  ASSERT_TRUE(spawn_script("t7", "printf 'pid=%s;' $$; printf 'a\\377\\376b\\303('").ok);
  ASSERT_TRUE(wait_exits("t7", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto events = events_of("t7");
  EXPECT_EQ(exits_in(events), 1);
  EXPECT_EQ(events.back().name, "pty:exit");
  const std::string text = text_of(events);
  // Invalid bytes become U+FFFD and the reader goes on.
  EXPECT_THAT(text, ::testing::EndsWith(";a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD("));
  // The child is reaped when it ends by itself, without waiting for the kill further down.
  EXPECT_TRUE(wait_process_gone(number_after(text, "pid")));
  // The session stays stored until it is killed.
  EXPECT_TRUE(resize("t7", 100, 30).ok);
  EXPECT_TRUE(kill("t7").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Killing a session whose reader has already finished adds no second exit event.
  EXPECT_EQ(exits_of("t7"), 1);
}

TEST_F(PtySessionsTest, ASilentProgramGivesOneExitAndNoData) {
  ASSERT_TRUE(spawn("t8", "true", {}, home).ok);
  ASSERT_TRUE(wait_exits("t8", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto events = events_of("t8");
  // Exactly one event, so the end of the output does not produce an empty data event either.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "pty:exit");
}

TEST_F(PtySessionsTest, KillEndsTheReaderAndReapsTheChild) {
  // With exec the sleep takes over the shell's process, so the printed pid is that of the process
  // the kill has to end.
  ASSERT_TRUE(spawn_script("t9", "echo pid=$$; exec sleep 1000").ok);
  // Waits for the line end, since the pid could still be cut in the middle before it.
  ASSERT_TRUE(wait_output("t9", "\n"));
  const int pid = number_after(output_of("t9"), "pid");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(kill("t9").ok);
  ASSERT_TRUE(wait_exits("t9", 1));
  EXPECT_TRUE(wait_process_gone(pid)) << "child " << pid << " left behind";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(exits_of("t9"), 1);
  EXPECT_EQ(events_of("t9").back().name, "pty:exit");
}

TEST_F(PtySessionsTest, AGrandchildHoldingTheTerminalKeepsTheOutputOpenUntilTheKill) {
  // The shell exits at once; a grandchild that ignores hang-ups keeps the terminal open.
  ASSERT_TRUE(spawn_script("t10", "trap '' HUP; sleep 120 & echo gc=$! pid=$$").ok);
  ASSERT_TRUE(wait_output("t10", "\n"));
  const std::string text = output_of("t10");
  const int pid = number_after(text, "pid");
  const int grandchild = number_after(text, "gc");
  ASSERT_GT(pid, 0);
  ASSERT_GT(grandchild, 0);
  // The exited child is reaped even though the output goes on.
  EXPECT_TRUE(wait_process_gone(pid)) << "child " << pid << " left as a zombie";
  // The exit event follows the end of the terminal's output, not the end of the child.
  EXPECT_EQ(exits_of("t10"), 0);

  ASSERT_TRUE(kill("t10").ok);
  EXPECT_TRUE(wait_exits("t10", 1)) << "the reader outlived the kill";
  ::kill(grandchild, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(exits_of("t10"), 1);
}

TEST_F(PtySessionsTest, ASecondSpawnUnderTheSameIdHangsUpTheSessionItReplaces) {
  // A hang-up leaves a mark; a kill would not.
  ASSERT_TRUE(spawn_script("t11", "trap 'echo hup > \"$HOME/hung-up\"; exit' HUP; echo ready; cat").ok);
  ASSERT_TRUE(wait_output("t11", "ready"));
  // Takes the id over while the first session is still running, without a kill in between.
  ASSERT_TRUE(spawn("t11", "cat", {}, home).ok);
  ASSERT_TRUE(wait_exits("t11", 1));  // the replaced session's end, under the same id
  // The exit event may come before the shell's trap has written its file, so the file is polled
  // for.
  const auto deadline = std::chrono::steady_clock::now() + pty_wait;
  while (!file_exists(home + "/hung-up") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(file_exists(home + "/hung-up"));

  ASSERT_TRUE(write("t11", "again\n").ok);  // reaches the new session
  // One copy is the terminal's echo of the typed line, the other is what cat prints.
  ASSERT_TRUE(wait_output("t11", "again\r\nagain\r\n"));
  ASSERT_TRUE(kill("t11").ok);
  // Events are counted by id, so the ends of the replaced session and the new one add up to two.
  ASSERT_TRUE(wait_exits("t11", 2));
}

TEST_F(PtySessionsTest, ShutDownKillsEverySessionWithoutLogging) {
  ASSERT_TRUE(spawn_script("a", "echo pid=$$; exec sleep 1000").ok);
  // One that ignores the hang-up is killed before the shut-down is over: the host does not
  // live long enough for its reader to do it.
  ASSERT_TRUE(spawn_script("b", "trap '' HUP; echo pid=$$; exec sleep 1000").ok);
  ASSERT_TRUE(wait_output("a", "\n"));
  ASSERT_TRUE(wait_output("b", "\n"));
  const int stubborn = number_after(output_of("b"), "pid");
  // Called directly rather than through the kill command, which would write a log line for each
  // id.
  kill_all_sessions(*sessions);
  // A short limit, because the process should already be dead when the call returns.
  EXPECT_TRUE(ended_within(stubborn, std::chrono::milliseconds(300))) << "left running by the shut-down";
  EXPECT_TRUE(wait_exits("a", 1));
  EXPECT_TRUE(wait_exits("b", 1));
  EXPECT_TRUE(wait_process_gone(number_after(output_of("a"), "pid")));
  EXPECT_TRUE(wait_process_gone(stubborn));
  EXPECT_EQ(write("a", "x").error, "no tile");
  EXPECT_THAT(log_text(), Not(HasSubstr(" kill ")));
}

TEST_F(PtySessionsTest, KillHangsUpTheShellWhichEndsItsJobsWhileANohupJobSurvives) {
  // Closed while the shell waits at its prompt, and while it waits on a foreground job.
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "a foreground job runs" : "at the prompt");
    const std::string id = busy ? "busy" : "idle";
    const std::string folder = home + "/" + id;
    std::filesystem::create_directories(folder);
    // An interactive bash runs its jobs in process groups of their own, so a hang-up has to be
    // passed on by the shell. The two options keep startup files from changing the prompt awaited
    // below.
    ASSERT_TRUE(spawn(id, "bash", {"--norc", "--noprofile", "-i"}, folder).ok);
    ASSERT_TRUE(wait_output(id, "bash-")) << "no prompt";  // typed ahead, the line would not run as a user's
    // The pids go into files, so they need not be picked out of the screen text. The quotes in
    // do''ne keep the echoed command line from passing for the printed word.
    ASSERT_TRUE(write(id, std::string("sleep 777 & echo $! > job; nohup sleep 778 >/dev/null 2>&1 & echo $! > kept") +
                              (busy ? "; sleep 779" : "") + "; echo do''ne\n").ok);
    // Once each job runs its program: before that, a job would still be a copy of the shell.
    auto runs_sleep = [](int pid) { return pid > 0 && read_file("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; };
    auto pid_in = [&](const char* name) { return std::atoi(read_file(folder + "/" + name).c_str()); };
    auto ready = [&] {
      // When busy, the last sleep keeps the shell from reaching its final echo, so that job
      // running is the sign of readiness. At the prompt, the printed word is.
      return runs_sleep(pid_in("job")) && runs_sleep(pid_in("kept")) &&
             (busy ? runs_sleep(foreground_job_of(folder + "/kept")) : output_of(id).find("done") != std::string::npos);
    };
    const auto deadline = std::chrono::steady_clock::now() + pty_wait;
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(ready()) << output_of(id);
    const int job = pid_in("job");
    const int kept = pid_in("kept");
    // Looked up while the shell still runs, because the pid is needed after the kill.
    const int foreground = busy ? foreground_job_of(folder + "/kept") : 0;

    ASSERT_TRUE(kill(id).ok);
    ASSERT_TRUE(wait_exits(id, 1));
    EXPECT_TRUE(ended_within(job, pty_wait)) << "the background job outlived the tile";
    if (busy) {
      EXPECT_TRUE(ended_within(foreground, pty_wait)) << "the foreground job outlived the tile";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the grace
    // A wait of zero asks for the present state, and the job must still be running.
    EXPECT_FALSE(ended_within(kept, std::chrono::milliseconds(0))) << "the nohup job was ended";
    ::kill(kept, SIGKILL);
    EXPECT_EQ(exits_of(id), 1);
    if (busy) {
      // The word would appear if the shell had gone on with its line after the foreground job
      // ended.
      EXPECT_THAT(output_of(id), Not(HasSubstr("done")));
    }
  }
}

TEST_F(PtySessionsTest, AChildThatIgnoresTheHangUpIsKilledAfterTheGraceWithoutHoldingTheKill) {
  // An ignored signal stays ignored across exec, so the sleep itself is deaf to the hang-up.
  ASSERT_TRUE(spawn_script("h2", "trap '' HUP; echo pid=$$; exec sleep 1000").ok);
  ASSERT_TRUE(wait_output("h2", "\n"));
  const int pid = number_after(output_of("h2"), "pid");
  ASSERT_GT(pid, 0);
  // Taken before the kill, so the time measured below includes the whole grace.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(kill("h2").ok);
  // Still there when the command has answered: the grace is not waited out on its thread.
  EXPECT_FALSE(ended_within(pid, std::chrono::milliseconds(0)));
  EXPECT_TRUE(ended_within(pid, pty_wait));
  // The lower limit shows that the process was given time after the hang-up and not killed at
  // once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(wait_process_gone(pid)) << "not reaped";
  ASSERT_TRUE(wait_exits("h2", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(exits_of("h2"), 1);
}

TEST_F(PtySessionsTest, TheChildLeadsItsOwnSessionWithTheTerminalAsControllingTerminal) {
  // /dev/tty opens only for a process with a controlling terminal.
  ASSERT_TRUE(spawn_script("t12", "echo via-tty > /dev/tty && cat /proc/$$/stat").ok);
  ASSERT_TRUE(wait_exits("t12", 1));
  const std::string text = output_of("t12");
  EXPECT_THAT(text, HasSubstr("via-tty\r\n"));
  // pid (comm) state ppid pgrp session tty_nr tpgid
  const auto stat_at = text.find("via-tty\r\n") + 9;
  // Skips the pid and the command name, which is in brackets and could contain spaces, and starts
  // reading at the state.
  std::istringstream fields(text.substr(text.find(") ", stat_at) + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty_nr = 0, tpgid = 0;
  fields >> state >> ppid >> pgrp >> session >> tty_nr >> tpgid;
  // The conversion stops at the first space, so it takes just the pid that opens the line.
  const long pid = std::atol(text.c_str() + stat_at);
  EXPECT_EQ(ppid, static_cast<long>(::getpid()));
  // A session and a process group carry the pid of their leader, so equal numbers mean that the
  // child leads both.
  EXPECT_EQ(session, pid);
  EXPECT_EQ(pgrp, pid);
  EXPECT_NE(tty_nr, 0);
  EXPECT_EQ(tpgid, pgrp) << "the child is the terminal's foreground group";
}
