// Every file that the host decodes, damaged in the ways that used to crash or hang it:
// nested far past the JSON reader's limit, a FIFO, or a folder under the file's name.
#include "lib/log.h"
#include "lib/state_store.h"
#include "support/test_env.h"
#include "tools/first_run.h"
#include "tools/projects.h"
#include "tools/transcripts.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

using namespace zk;
using namespace zk::test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

enum class Damage { deep, fifo, folder };

const char* name_of(Damage d) {
  switch (d) {
    case Damage::deep: return "nested 1,000,000 deep";
    case Damage::fifo: return "a FIFO";
    case Damage::folder: return "a folder";
  }
  return "?";
}

// Well-formed JSON apart from its depth.
std::string deep_object(std::size_t depth) {
  // The result is 2 * depth + 6 bytes long: five for the opening brace, key and colon, one for the
  // closing brace. A depth of 1,000,000 gives 2,000,006 bytes.
  return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Creates the parent folders first, so a test can wipe a whole tree and call this straight away.
// Nothing may exist at the path yet, since mkfifo fails on an existing name.
void damage(const std::string& path, Damage d) {
  fs::create_directories(fs::path(path).parent_path());
  switch (d) {
    case Damage::deep: write_file(path, deep_object(1'000'000)); break;
    // ASSERT_EQ returns from the enclosing function when it fails, which compiles only because
    // this helper returns void.
    case Damage::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Damage::folder: fs::create_directory(path); break;
  }
}

// Looks at the kind of the file, and for the deep one at its size, without opening it. Opening a
// FIFO for reading would block until a writer came.
bool still_damaged(const std::string& path, Damage d) {
  const auto status = fs::symlink_status(path);
  switch (d) {
    case Damage::deep: return fs::is_regular_file(status) && fs::file_size(path) == deep_object(1'000'000).size();
    case Damage::fifo: return fs::is_fifo(status);
    case Damage::folder: return fs::is_directory(status);
  }
  return false;
}

// Returns full paths in whatever order the directory yields them, so callers should not rely on
// the order.
std::vector<std::string> set_aside_copies(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("state.json.broken-")) out.push_back(entry.path().string());
  }
  return out;
}

constexpr Damage all_damages[] = {Damage::deep, Damage::fifo, Damage::folder};

}  // namespace

class DamagedFilesTest : public TempHome {};

TEST_F(DamagedFilesTest, StateFileDeepIsSetAsideAndAnythingButAFileIsLeftAlone) {
  for (Damage d : all_damages) {
    SCOPED_TRACE(name_of(d));
    // Wiping the folder also removes the log of the previous round if it is kept there, and any
    // copy set aside, so the counts below belong to one kind of damage.
    fs::remove_all(data_dir());
    const std::string folder = data_dir();
    const std::string path = folder + "/state.json";
    damage(path, d);
    // As start-up does: the folder made private, then the record loaded.
    EXPECT_EQ(private_data_dir(), folder);
    auto store = StateStore::load(folder);
    // Whatever the damage, load still returns a usable store, and it holds an empty object.
    EXPECT_EQ(store->get(), Json::object());
    const std::string log = read_file(log_file_path());
    if (d == Damage::deep) {
      // Undecodable: moved to its set-aside name, one log line.
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
      const auto copies = set_aside_copies(folder);
      ASSERT_EQ(copies.size(), 1u);
      // The copy has to keep the damaged bytes as they were, since it is all that remains of the
      // user's record.
      EXPECT_TRUE(still_damaged(copies[0], d));
      EXPECT_THAT(log, HasSubstr("state.json failed to decode; copy set aside as " + copies[0] + "\n"));
    } else {
      // Not a regular file: a read failure; nothing is renamed and nothing is logged.
      EXPECT_TRUE(still_damaged(path, d));
      EXPECT_TRUE(set_aside_copies(folder).empty());
      EXPECT_THAT(log, Not(HasSubstr("failed to decode")));
    }
  }
}

TEST_F(DamagedFilesTest, FirstRunAnswersFalseAndLeavesTheSettingsFile) {
  const std::string path = home + "/.claude.json";
  for (Damage d : all_damages) {
    SCOPED_TRACE(name_of(d));
    // remove_all copes with each kind left by the previous round: a file, a FIFO or a folder.
    fs::remove_all(path);
    damage(path, d);
    EXPECT_FALSE(claude_first_run());
    EXPECT_TRUE(still_damaged(path, d));
    // A leftover temporary sibling would mean that a write had been started for a file that could
    // not be read.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
  }
}

TEST_F(DamagedFilesTest, TranscriptSkipsADeepLineAndReadsNothingButFiles) {
  // The folder name -w corresponds to the project path /w that is passed to collect_transcript
  // below.
  const std::string folder = home + "/.claude/projects/-w";
  for (Damage d : all_damages) {
    SCOPED_TRACE(name_of(d));
    fs::remove_all(folder);
    const std::string path = folder + "/s.jsonl";
    const std::string good = R"({"type":"user","message":{"content":"hello"},"timestamp":"t"})";
    if (d == Damage::deep) {
      // The brackets sit inside message, and the two closing braces end message and the record, so
      // the line is valid JSON and can be turned down for its depth alone.
      const std::string deep = R"({"type":"user","message":{"content":"deep","x":)" + std::string(100'000, '[') +
                               std::string(100'000, ']') + "}}";
      write_file(path, good + "\n" + deep + "\n" + good + "\n");
      // Two good lines surround the deep one. A result of 2 shows that the reader drops the bad
      // line and carries on, where stopping there would give 1.
      EXPECT_EQ(collect_transcript("/w", "s").size(), 2u);
    } else {
      damage(path, d);
      EXPECT_TRUE(collect_transcript("/w", "s").empty());
      EXPECT_TRUE(still_damaged(path, d));
    }
  }
}

TEST_F(DamagedFilesTest, ProjectListingIgnoresADamagedPackageFile) {
  for (Damage d : all_damages) {
    SCOPED_TRACE(name_of(d));
    fs::remove_all(home + "/Web");
    damage(home + "/Web/package.json", d);
    const auto found = scan_projects();
    // The project is found by the presence of package.json, not by its content, so even a FIFO or
    // a folder of that name counts. The keywords are then the lower-cased folder name and the
    // marker's name.
    ASSERT_EQ(found.size(), 1u);
    // The marker still makes a project; its name adds no word.
    EXPECT_EQ(found[0].keywords, "web package.json");
  }
}
