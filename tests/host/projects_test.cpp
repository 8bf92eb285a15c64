/*
 * Checks how project folders are found, ordered and described. The tests build small folder trees
 * under the temporary home, run scan_projects on them and compare the folders, names and keywords
 * it answers. The lower-casing that sorting and keywords rely on is tested on its own, and a last
 * test goes through the list_projects command and its JSON answer.
 */
#include "tools/projects.h"

#include "support/test_env.h"
#include "tools/tools.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace zk;
using namespace zk::test;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

class ProjectsTest : public TempHome {
 protected:
  // A project folder marked by `marker` (a folder for ".git", else a file).
  void project(const std::string& rel, const std::string& marker = ".git") {
    const std::string dir = home + "/" + rel;
    if (marker == ".git") {
      fs::create_directories(dir + "/.git");
    } else {
      write_file(dir + "/" + marker, "");
    }
  }

  // Keeps the order of the scan. Tests that are not about sorting compare without regard to order.
  std::vector<std::string> dirs() {
    std::vector<std::string> out;
    for (const auto& e : scan_projects()) out.push_back(e.dir);
    return out;
  }

  std::string h(const std::string& rel) { return home + "/" + rel; }
};

// Depth is counted from each root separately. Projects/app/web lies three levels below the home
// folder but two below the Projects root, so it is found, while outer/inner/third/fourth lies four
// levels below home and under no other root.
TEST_F(ProjectsTest, WalksTwoLevelsBelowEachRoot) {
  project("top");                             // first level of the home root
  project("outer/inner", "Cargo.toml");       // second level
  project("outer/inner/third/fourth");        // too deep
  project("Projects/app/web", "package.json");  // second level below the Projects root
  project("Code/group/svc", "go.mod");          // third level below the home folder, via Code
  project("Projects/app/web/x/y");              // too deep even from Projects
  int n = 0;
  // Each folder holds a single marker, so each of these names has to be enough by itself.
  for (const char* marker : {"pubspec.yaml", "CLAUDE.md", "Package.swift", "pyproject.toml"}) {
    project("markers/m" + std::to_string(++n), marker);
  }
  write_file(h("plain/README.md"), "");  // no marker
  EXPECT_THAT(dirs(), UnorderedElementsAreArray({h("top"), h("outer/inner"), h("Projects/app/web"),
                                                 h("Code/group/svc"), h("markers/m1"), h("markers/m2"),
                                                 h("markers/m3"), h("markers/m4")}));
}

TEST_F(ProjectsTest, SkipsHiddenAndSkippedNamesExactly) {
  for (const char* skipped : {"node_modules", "target", "Library", "Saved Games", ".hidden"}) {
    project(std::string(skipped));
    // A second project inside each skipped folder shows that the walk does not enter it, rather
    // than just leaving the folder itself out.
    project(std::string(skipped) + "/inside");
  }
  // The folder "ok" has no marker, and its children are all skipped by name on the second level,
  // so nothing of it may be listed.
  project("ok/node_modules");
  project("ok/.cache");
  project("ok/target");
  // Differs from the skipped "target" in case alone, and is both listed and entered.
  project("Target");
  project("Target/inner");
  project("Projects/.dot");
  EXPECT_THAT(dirs(), UnorderedElementsAreArray({h("Target"), h("Target/inner")}));
  EXPECT_TRUE(is_skipped_dir("OneDrive"));
  EXPECT_FALSE(is_skipped_dir("onedrive"));
  EXPECT_FALSE(is_skipped_dir("node_modules2"));
}

TEST_F(ProjectsTest, FollowsLinksAndListsAFolderReachedTwiceOnce) {
  project("Projects/app");  // home → Projects → app, and Projects root → app
  project("Projects/app/sub");
  const std::string elsewhere = root + "/elsewhere";
  fs::create_directories(elsewhere + "/.git");
  // The folder is listed under the path of the link, not under the path it points to.
  fs::create_directory_symlink(elsewhere, h("linked"));
  // A link to nothing must neither be listed nor end the scan.
  fs::create_symlink(root + "/nowhere", h("dangling"));
  EXPECT_THAT(dirs(), UnorderedElementsAreArray({h("Projects/app"), h("Projects/app/sub"), h("linked")}));
}

TEST_F(ProjectsTest, SortsByLowerCaseNameKeepingFoundOrderForEqualNames) {
  project("same");                      // found from the home root
  project("Code/group/SAME");           // found from the Code root only
  project("Beta");
  project("alpha");
  project("\xC3\x89lan");               // "Élan" sorts by "élan", after ASCII
  project("zed");
  std::vector<std::string> names;
  for (const auto& e : scan_projects()) names.push_back(e.dir);
  // "same" and "SAME" are equal once lowered, so the one from the home root stays ahead of the one
  // from the Code root. The accented name follows "zed" because its first byte, 0xC3, is above the
  // ASCII range.
  EXPECT_THAT(names, ElementsAre(h("alpha"), h("Beta"), h("same"), h("Code/group/SAME"), h("zed"), h("\xC3\x89lan")));
}

TEST_F(ProjectsTest, EqualNamesKeepRootOrderInALongList) {
  // Each of these is reached from one root only, so the found order is the root order.
  const std::vector<std::string> roots = {"",          "Projects/", "Code/",   "src/",    "dev/",  "Developer/",
                                          "repos/",    "Documents/", "Desktop/", "source/", "GitHub/"};
  const std::vector<std::string> spellings = {"dup", "DUP", "Dup"};
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // The spellings take turns: g/dup, then Projects/g/DUP, then Code/g/Dup, then src/g/dup. A
    // comparison that fell back on the raw name for equal lowered names would group them by
    // spelling and break the root order.
    const std::string rel = roots[i] + "g/" + spellings[i % 3];
    project(rel);
    expected.push_back(h(rel));
  }
  // Twelve more projects, "ex" to "px", bring the list to 23 entries. A sort that is not stable
  // may still keep equal entries in order while a list is short.
  for (char c = 'e'; c <= 'p'; ++c) project(std::string(1, c) + "x");
  std::vector<std::string> got;
  for (const auto& e : scan_projects()) {
    if (lower_case(e.name) == "dup") got.push_back(e.dir);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(ProjectsTest, KeywordsComeFromNamePackageNameAndFirstEntries) {
  write_file(h("Web/package.json"), R"({"name": "My Cool-App", "version": "1"})");
  write_file(h("Web/README.MD"), "");
  fs::create_directories(h("Web/Src"));
  // The next three files are an array, a name that is not valid UTF-8, and a name that is a
  // number. None of them gives a package name, yet each still marks its folder as a project.
  write_file(h("Other/package.json"), R"(["name"])");
  write_file(h("Bytes/package.json"), "{\"name\": \"\xFF\"}");
  write_file(h("Number/package.json"), R"({"name": 3})");
  project("Crowded");
  for (int i = 0; i < 50; ++i) write_file(h("Crowded/F" + std::to_string(i)), "");

  std::map<std::string, std::vector<std::string>> words;
  for (const auto& e : scan_projects()) {
    std::istringstream in(e.keywords);
    for (std::string w; in >> w;) words[e.name].push_back(w);
    // A package name that is left out must not leave its separating space behind.
    EXPECT_EQ(e.keywords.find("  "), std::string::npos);
  }
  ASSERT_EQ(words.size(), 5u);
  // The folder name comes first and the package name second, split into two words by the stream.
  // The entries follow in directory order, which is not fixed, so they are compared as a set
  // below.
  EXPECT_THAT(words["Web"], ElementsAre("web", "my", "cool-app", testing::_, testing::_, testing::_));
  EXPECT_THAT(std::vector(words["Web"].begin() + 3, words["Web"].end()),
              UnorderedElementsAreArray({"package.json", "readme.md", "src"}));
  EXPECT_THAT(words["Other"], ElementsAre("other", "package.json"));
  EXPECT_THAT(words["Bytes"], ElementsAre("bytes", "package.json"));
  EXPECT_THAT(words["Number"], ElementsAre("number", "package.json"));
  // One word for the folder name and 40 for entries; the remaining entries are left out.
  ASSERT_EQ(words["Crowded"].size(), 41u);
  EXPECT_EQ(words["Crowded"][0], "crowded");
}

TEST_F(ProjectsTest, OnlyTheFirst200EntriesOfAFirstLevelFolderAreConsidered) {
  for (int i = 0; i < 250; ++i) project("big/s" + std::to_string(i));
  std::vector<std::string> expected;
  // Takes the first 200 in the order the directory gives them, not by name. This relies on an
  // unchanged folder being read in the same order twice.
  for (const auto& e : fs::directory_iterator(h("big"))) {
    if (expected.size() == 200) break;
    expected.push_back(e.path().string());
  }
  EXPECT_THAT(dirs(), UnorderedElementsAreArray(expected));
}

TEST(LowerCase, FullUnicodeMapping) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"MyApp", "myapp"},
      {"\xC3\x84RGER", "\xC3\xA4rger"},                                 // Ärger
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                           // İ → i + dot above
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος (final sigma)
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                           // ΣΑ → σα
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                       // ẞ → ß
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                           // Deseret
  };
  for (const auto& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

TEST_F(ProjectsTest, CommandAnswersEntriesOnThePool) {
  TestExecutor executor;
  CommandTable table(executor);
  register_tool_commands(table);
  // With no projects the answer is an empty array, not null.
  EXPECT_EQ(call(table, executor, "list_projects").value, Json::array());
  write_file(h("Thing/Cargo.toml"), "");
  const Json answer = call(table, executor, "list_projects").value;
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0], (Json{{"dir", h("Thing")}, {"name", "Thing"}, {"keywords", "thing cargo.toml"}}));
}
