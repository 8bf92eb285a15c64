// Times list_projects over a generated home of 3,000 projects and read_transcript of a
// 200 MiB transcript. Run: cmake --build build --target tools_bench && build/tools_bench
#include "support/test_env.h"
#include "tools/projects.h"
#include "tools/transcripts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace zk;

namespace {

// Needs at least one run. Both callers pass an odd count, so the result is a true middle value:
// index 7 of 15 and index 15 of 31. One slow first run therefore hardly moves it.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// create_directories also makes the missing parents, so the caller need not create the project or
// group folders first.
void make_project(const std::string& dir, int n) {
  fs::create_directories(dir + "/.git");
  fs::create_directories(dir + "/src");
  test::write_file(dir + "/package.json", "{\"name\": \"Project " + std::to_string(n) + "\", \"version\": \"1.0.0\"}");
  for (const char* f : {"README.md", "LICENSE", "tsconfig.json", "index.ts"}) test::write_file(dir + "/" + f, "x");
}

}  // namespace

int main() {
  const std::string root = test::make_temp_dir("zk-bench-");
  // Set as HOME before the first scan, so that the generated folders take the place of the user's
  // own.
  const std::string home = root + "/home";
  ::setenv("HOME", home.c_str(), 1);

  // 3,000 projects: 2,000 under Projects, 1,000 in groups of 50 under Code, plus clutter.
  int n = 0;
  // n runs on through both loops, so the package names stay distinct: 0 to 1999 here and 2000 to
  // 2999 under Code.
  for (int i = 0; i < 2000; ++i) make_project(home + "/Projects/p" + std::to_string(i), n++);
  for (int g = 0; g < 20; ++g) {
    for (int i = 0; i < 50; ++i) make_project(home + "/Code/g" + std::to_string(g) + "/p" + std::to_string(i), n++);
  }
  // These folders hold neither a .git folder nor a package.json, so they add directories to walk
  // but no projects.
  for (int i = 0; i < 200; ++i) fs::create_directories(home + "/Documents/notes" + std::to_string(i) + "/a");
  fs::create_directories(home + "/node_modules/x/.git");
  std::size_t found = 0;
  // Each run overwrites found, so the printed number is that of the last scan.
  const double projects_ms = median_ms(15, [&] { found = scan_projects().size(); });
  std::printf("list_projects: %zu projects, median %.1f ms over 15 runs\n", found, projects_ms);

  // A 200 MiB transcript of ~1 KiB lines.
  const std::string cwd = "/work/bench";
  // The folder name is derived from the same cwd that collect_transcript gets below. The two must
  // agree, or the transcript would not be found.
  const std::string folder = home + "/.claude/projects/" + project_folder_name(cwd);
  fs::create_directories(folder);
  {
    // The enclosing block closes the stream, which flushes the last lines to disk before the file
    // is timed and measured.
    std::ofstream out(folder + "/s.jsonl", std::ios::binary);
    const std::string pad(900, 'x');
    std::size_t written = 0;
    // Whole lines are written until the sum reaches 209,715,200 bytes, so the file ends past that
    // mark by less than one line. Even i gives a user line, odd i an assistant line with a text
    // and a tool use.
    for (int i = 0; written < 200u * 1024 * 1024; ++i) {
      const Json line =
          i % 2 == 0 ? Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", "question " + pad}}},
                            {"timestamp", "2026-01-01T00:00:00.000Z"}}
                     : Json{{"type", "assistant"},
                            {"message", {{"content", Json::array({{{"type", "text"}, {"text", "answer " + pad}},
                                                                   {{"type", "tool_use"}, {"name", "Bash"}}})}}},
                            {"timestamp", "2026-01-01T00:00:01.000Z"}};
      const std::string text = to_compact(line) + "\n";
      out << text;
      written += text.size();
    }
  }
  std::size_t entries = 0;
  // The "s" is the name of s.jsonl without its ending.
  const double transcript_ms = median_ms(31, [&] { entries = collect_transcript(cwd, "s").size(); });
  std::printf("read_transcript: %ju MiB file, %zu entries, median %.2f ms over 31 runs\n",
              static_cast<std::uintmax_t>(fs::file_size(folder + "/s.jsonl") >> 20), entries, transcript_ms);

  fs::remove_all(root);
  return 0;
}
