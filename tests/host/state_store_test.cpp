/*
 * Exercises the saved record on real files in a temporary home: loading, replacing, saving, and
 * setting aside what cannot be read. Data goes in through set or the state_set command and is then
 * checked twice, in memory and as bytes on disk. A second load from the same folder plays the next
 * run of the program. Two fields, remoteToken and remoteKey, are clear in memory and protected in
 * the file, under a key that has a file of its own.
 */
#include "lib/state_store.h"

#include "lib/commands.h"
#include "lib/log.h"
#include "platform/secret.h"
#include "support/test_env.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

using namespace zk;
using namespace zk::test;
using ::testing::HasSubstr;
using ::testing::Not;

// Both paths are worked out at the call and not stored, so they are asked for after SetUp has
// pointed the environment at the temporary home.
class StateStoreTest : public TempHome {
 protected:
  std::string folder() { return data_dir(); }
  std::string state_path() { return folder() + "/state.json"; }
};

TEST_F(StateStoreTest, MissingFileGivesEmptyRecordAndNoFile) {
  auto store = StateStore::load(folder());
  EXPECT_EQ(store->get(), Json::object());
  // Loading alone must not create the file.
  EXPECT_FALSE(file_exists(state_path()));
}

TEST_F(StateStoreTest, WritesTheExactFileFormat) {
  TestExecutor executor;
  CommandTable table(executor);
  auto store = StateStore::load(folder());
  register_state_commands(table, store);
  // The keys arrive as b, a and d, c. The file must have them sorted at both levels, with
  // two-space indents, empty containers on one line and no line feed at the end.
  Reply r = call(table, executor, "state_set", {{"state", Json::parse(R"({"b":1,"a":{"d":[],"c":{}}})")}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(read_file(state_path()), "{\n  \"a\": {\n    \"c\": {},\n    \"d\": []\n  },\n  \"b\": 1\n}");
  // Writes go through this temporary name, which must be gone once the save is complete.
  EXPECT_FALSE(file_exists(state_path() + ".tmp"));
  EXPECT_EQ(to_compact(call(table, executor, "state_get").value), R"({"a":{"c":{},"d":[]},"b":1})");

  // Anything but an object changes nothing.
  for (const Json& bad : {Json::array({1, 2}), Json(nullptr), Json("x"), Json(3)}) {
    // A value of the wrong type is ignored but still answered with success; a missing "state"
    // argument, further down, is an error.
    ASSERT_TRUE(call(table, executor, "state_set", {{"state", bad}}).ok);
  }
  EXPECT_EQ(read_file(state_path()), "{\n  \"a\": {\n    \"c\": {},\n    \"d\": []\n  },\n  \"b\": 1\n}");
  EXPECT_FALSE(call(table, executor, "state_set", Json::object()).ok);

  // An empty object is still an object, so it does replace the record.
  ASSERT_TRUE(call(table, executor, "state_set", {{"state", Json::object()}}).ok);
  EXPECT_EQ(read_file(state_path()), "{}");
}

TEST_F(StateStoreTest, SetsAsideWhatDoesNotDecodeToAnObject) {
  // The cases are valid JSON of another type, a valid object with text after it, and JSON that
  // doesn't parse.
  for (const char* bad : {"[]", "null", "42", "{\"a\":1} trailing", "{broken", "\"text\""}) {
    SCOPED_TRACE(bad);
    // Clears the copy set aside in the round before, so the search below can find just this
    // round's file.
    std::filesystem::remove_all(folder());
    write_file(state_path(), bad);
    const auto before = std::time(nullptr);
    auto store = StateStore::load(folder());
    EXPECT_EQ(store->get(), Json::object());
    EXPECT_FALSE(file_exists(state_path()));
    std::string aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("state.json.broken-")) aside = entry.path().string();
    }
    ASSERT_FALSE(aside.empty());
    // The digits after the last '-' are the time in seconds: "state.json.broken-1700000000" gives
    // 1700000000. Searching from the end matters because folder names may contain a '-' too.
    const long long secs = std::stoll(aside.substr(aside.rfind('-') + 1));
    EXPECT_GE(secs, before);
    // The copy must be byte for byte what was there, so nothing of a damaged record is lost.
    EXPECT_EQ(read_file(aside), bad);
    EXPECT_THAT(read_file(log_file_path()), HasSubstr("state.json failed to decode; copy set aside as " + aside + "\n"));
  }
}

TEST_F(StateStoreTest, LoadsAnObjectWithWhiteSpaceAround) {
  // White space around the object is fine, unlike the trailing word in the test above.
  write_file(state_path(), "  \n{\"tiles\":[1]}\n\n");
  EXPECT_EQ(StateStore::load(folder())->get(), Json::parse(R"({"tiles":[1]})"));
}

TEST_F(StateStoreTest, SecretsNeverReachTheFileInClearAndSurviveAReload) {
  auto store = StateStore::load(folder());
  // Both values contain SECRET, so a single search of the file's bytes covers the two of them.
  store->set({{"remoteToken", "tok-SECRET-1"}, {"remoteKey", "key-SECRET-2"}, {"other", "kept"}});
  const std::string bytes = read_file(state_path());
  EXPECT_THAT(bytes, Not(HasSubstr("SECRET")));
  Json file = Json::parse(bytes);
  EXPECT_TRUE(platform::is_protected(file["remoteToken"].get<std::string>()));
  EXPECT_TRUE(platform::is_protected(file["remoteKey"].get<std::string>()));
  // Protection applies to the file; readers of the store still get the clear value.
  EXPECT_EQ(store->get()["remoteToken"], "tok-SECRET-1");

  // This store has nothing but the files to go by, so matching values prove that the protected
  // form can be opened again.
  auto again = StateStore::load(folder());
  EXPECT_EQ(again->get()["remoteToken"], "tok-SECRET-1");
  EXPECT_EQ(again->get()["remoteKey"], "key-SECRET-2");
  EXPECT_EQ(again->get()["other"], "kept");

  struct stat st {};
  ASSERT_EQ(::stat(platform::secret_key_path()->c_str(), &st), 0);
  // The mask keeps the permission bits: the owner may read and write, nobody else may do anything.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The key lies outside the data folder, so a copy of that folder does not include it.
  EXPECT_THAT(*platform::secret_key_path(), Not(HasSubstr("/zelkwall/")));
}

TEST_F(StateStoreTest, ClearSecretsFromAnOlderFileLoadAndAreProtectedAtTheNextSave) {
  write_file(state_path(), R"({"remoteToken":"old-clear","remoteKey":"","n":1})");
  auto store = StateStore::load(folder());
  EXPECT_EQ(store->get()["remoteToken"], "old-clear");
  // Loading accepts the clear value as it is; the save, with no set in between, is what turns it
  // into the protected form.
  store->save();
  EXPECT_THAT(read_file(state_path()), Not(HasSubstr("old-clear")));
  EXPECT_EQ(Json::parse(read_file(state_path()))["remoteKey"], "");
}

TEST_F(StateStoreTest, SecretsUnderAnotherUsersKeyReadEmpty) {
  StateStore::load(folder())->set({{"remoteToken", "a"}, {"remoteKey", "b"}, {"n", 2}});
  // Another user's key: replace the key file with fresh random bytes.
  write_file(*platform::secret_key_path(), std::string(32, '\x42'));
  // The new key has the right length, so it is taken as a key, but it cannot open values protected
  // under the old one. Those two fields are lost while the rest of the record loads.
  auto store = StateStore::load(folder());
  EXPECT_EQ(store->get()["remoteToken"], "");
  EXPECT_EQ(store->get()["remoteKey"], "");
  EXPECT_EQ(store->get()["n"], 2);
}

TEST_F(StateStoreTest, AKeyFileOfTheWrongLengthIsReplacedOnceAndPairingSurvives) {
  const std::string key_path = *platform::secret_key_path();
  // The right length is 32 bytes; these are nothing, one byte, one too few, one too many and far
  // too many.
  for (const std::size_t length : {0u, 1u, 31u, 33u, 4096u}) {
    SCOPED_TRACE(length);
    std::filesystem::remove_all(folder());
    write_file(key_path, std::string(length, '\x07'));
    auto store = StateStore::load(folder());
    store->set({{"remoteToken", "tok-SECRET"}, {"remoteKey", "key-SECRET"}});
    // The second set must accept the key that the first one put in place. Another replacement
    // would add a second log line and make the earlier values unreadable.
    store->set({{"remoteToken", "tok-SECRET"}, {"remoteKey", "key-SECRET"}, {"n", 1}});

    const Json file = Json::parse(read_file(state_path()));
    EXPECT_TRUE(platform::is_protected(file["remoteToken"].get<std::string>()));
    EXPECT_TRUE(platform::is_protected(file["remoteKey"].get<std::string>()));
    auto again = StateStore::load(folder());
    EXPECT_EQ(again->get()["remoteToken"], "tok-SECRET");
    EXPECT_EQ(again->get()["remoteKey"], "key-SECRET");

    struct stat st {};
    ASSERT_EQ(::stat(key_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string log = read_file(log_file_path());
    const std::string line = "key file " + key_path + " had the wrong length; replaced by a new key\n";
    EXPECT_THAT(log, HasSubstr(line));
    // find and rfind agree when the line occurs once. They also agree when it is absent, which the
    // check before this one covers.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;  // four secrets sealed, one line
    EXPECT_THAT(log, Not(HasSubstr("SECRET")));
    // Replacing the key must leave no temporary file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(key_path).parent_path())) {
      EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".tmp")));
    }
  }
}

TEST_F(StateStoreTest, UnwritableFolderKeepsTheRecordInMemory) {
  auto store = StateStore::load(folder());
  store->set({{"v", 1}});
  // A folder in the way of the temporary file makes every write fail, even for root.
  std::filesystem::create_directory(state_path() + ".tmp");
  // The set cannot reach the disk, yet it still has to change the record in memory.
  store->set({{"v", 2}});
  EXPECT_EQ(store->get()["v"], 2);
  // The old file is intact because the failure hits the temporary file, before state.json is
  // touched.
  EXPECT_EQ(Json::parse(read_file(state_path()))["v"], 1);
}
