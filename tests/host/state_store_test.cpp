/*
 * Runs the state store on real files in a temporary home, from load through set and save to what a
 * second load reads back. Several tests first spoil something on disk, such as the record, the key
 * file or a path that saving needs, and then compare the record in memory, the bytes in state.json
 * and the log. Secret fields are clear in get() but sealed in the file, under a key that lies
 * outside the data folder. A test can therefore wipe the folder and keep the key, or change the
 * key under a sealed record.
 */
#include "lib/state_store.h"

#include "lib/commands.h"
#include "lib/log.h"
#include "platform/secret.h"
#include "support/test_env.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <sys/stat.h>

using namespace zk;
using namespace zk::test;
using ::testing::HasSubstr;
using ::testing::Not;

class StateStoreTest : public TempHome {
 protected:
  std::string folder() { return data_dir(); }
  std::string state_path() { return folder() + "/state.json"; }
};

// Loading alone must not create the file; an empty record exists only in memory until something is
// set.
TEST_F(StateStoreTest, MissingFileGivesEmptyRecordAndNoFile) {
  auto store = StateStore::load(folder());
  EXPECT_EQ(store->get(), Json::object());
  EXPECT_FALSE(file_exists(state_path()));
}

// Pins the layout byte by byte: keys sorted at each level, two spaces of indent, empty containers
// on one line and no line break at the end. The input has b before a and d before c, so the
// sorting shows.
TEST_F(StateStoreTest, WritesTheExactFileFormat) {
  TestExecutor executor;
  CommandTable table(executor);
  auto store = StateStore::load(folder());
  register_state_commands(table, store);
  Reply r = call(table, executor, "state_set", {{"state", Json::parse(R"({"b":1,"a":{"d":[],"c":{}}})")}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(read_file(state_path()), "{\n  \"a\": {\n    \"c\": {},\n    \"d\": []\n  },\n  \"b\": 1\n}");
  // A finished save leaves nothing at the temporary path beside the state file.
  EXPECT_FALSE(file_exists(state_path() + ".tmp"));
  EXPECT_EQ(to_compact(call(table, executor, "state_get").value), R"({"a":{"c":{},"d":[]},"b":1})");

  // Anything but an object changes nothing.
  for (const Json& bad : {Json::array({1, 2}), Json(nullptr), Json("x"), Json(3)}) {
    // The call itself succeeds: a value that is not an object is ignored, not reported.
    ASSERT_TRUE(call(table, executor, "state_set", {{"state", bad}}).ok);
  }
  EXPECT_EQ(read_file(state_path()), "{\n  \"a\": {\n    \"c\": {},\n    \"d\": []\n  },\n  \"b\": 1\n}");
  // Leaving the argument out is an error, unlike giving a value of the wrong kind.
  EXPECT_FALSE(call(table, executor, "state_set", Json::object()).ok);

  // An empty object is a proper record and replaces the old one, unlike the values refused above.
  ASSERT_TRUE(call(table, executor, "state_set", {{"state", Json::object()}}).ok);
  EXPECT_EQ(read_file(state_path()), "{}");
}

// Covers valid JSON that is no object, an object with text after it, and text that does not parse.
// In each case the user's bytes must survive under another name.
TEST_F(StateStoreTest, SetsAsideWhatDoesNotDecodeToAnObject) {
  for (const char* bad : {"[]", "null", "42", "{\"a\":1} trailing", "{broken", "\"text\""}) {
    SCOPED_TRACE(bad);
    std::filesystem::remove_all(folder());
    write_file(state_path(), bad);
    // Taken before the load, as the lower bound for the time in the new file's name.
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
    // The name ends in a hyphen and the time in seconds: "state.json.broken-1700000000" gives
    // 1700000000. The last hyphen is searched because the folder's path may contain others.
    const long long secs = std::stoll(aside.substr(aside.rfind('-') + 1));
    EXPECT_GE(secs, before);
    EXPECT_EQ(read_file(aside), bad);
    EXPECT_THAT(read_file(log_file_path()), HasSubstr("state.json failed to decode; copy set aside as " + aside + "\n"));
  }
}

// White space after the object is accepted, while other text after it makes the file undecodable,
// as the test above shows.
TEST_F(StateStoreTest, LoadsAnObjectWithWhiteSpaceAround) {
  write_file(state_path(), "  \n{\"tiles\":[1]}\n\n");
  EXPECT_EQ(StateStore::load(folder())->get(), Json::parse(R"({"tiles":[1]})"));
}

TEST_F(StateStoreTest, SecretsNeverReachTheFileInClearAndSurviveAReload) {
  auto store = StateStore::load(folder());
  // Both secrets contain the word SECRET, so one search through the file's bytes finds either of
  // them in clear.
  store->set({{"remoteToken", "tok-SECRET-1"}, {"remoteKey", "key-SECRET-2"}, {"other", "kept"}});
  const std::string bytes = read_file(state_path());
  EXPECT_THAT(bytes, Not(HasSubstr("SECRET")));
  Json file = Json::parse(bytes);
  EXPECT_TRUE(platform::is_protected(file["remoteToken"].get<std::string>()));
  EXPECT_TRUE(platform::is_protected(file["remoteKey"].get<std::string>()));
  // Sealing concerns the file only; the record in memory keeps the clear value.
  EXPECT_EQ(store->get()["remoteToken"], "tok-SECRET-1");

  auto again = StateStore::load(folder());
  EXPECT_EQ(again->get()["remoteToken"], "tok-SECRET-1");
  EXPECT_EQ(again->get()["remoteKey"], "key-SECRET-2");
  EXPECT_EQ(again->get()["other"], "kept");

  struct stat st {};
  ASSERT_EQ(::stat(platform::secret_key_path()->c_str(), &st), 0);
  // Only the owner may read or write the key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The key lies outside the data folder, so a copy of that folder does not carry the key along
  // with the sealed texts.
  EXPECT_THAT(*platform::secret_key_path(), Not(HasSubstr("/zelkwall/")));
}

TEST_F(StateStoreTest, ClearSecretsFromAnOlderFileLoadAndAreProtectedAtTheNextSave) {
  write_file(state_path(), R"({"remoteToken":"old-clear","remoteKey":"","n":1})");
  auto store = StateStore::load(folder());
  EXPECT_EQ(store->get()["remoteToken"], "old-clear");
  // Nothing was set since the load, so it is the save itself that has to seal the old clear value.
  store->save();
  EXPECT_THAT(read_file(state_path()), Not(HasSubstr("old-clear")));
  // An empty secret stays an empty text and is not sealed, so it still reads as not set.
  EXPECT_EQ(Json::parse(read_file(state_path()))["remoteKey"], "");
}

// A secret that does not open is kept sealed as stored: the page gets "", every save writes
// the sealed text back, and only the user's own pairing actions change it.
TEST_F(StateStoreTest, SecretsThatDoNotOpenAreKeptSealedUntilTheUserChangesThePairing) {
  const std::string key_path = *platform::secret_key_path();
  // `spoil` makes the key useless after the record was sealed with it, and `reason` is what the
  // log must then give as the cause.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* reason;
  };
  // The real key is put here and not deleted, because each round ends by bringing it back.
  const std::string moved = key_path + ".away";
  const Case cases[] = {
      // Unreadable for this user: root reads any mode, so a folder stands in the key's place.
      {"key file unreadable",
       [&] {
         std::filesystem::rename(key_path, moved);
         std::filesystem::create_directory(key_path);
       },
       "is not a regular file"},
      {"sealed under another key",
       [&] {
         std::filesystem::rename(key_path, moved);
         // 32 bytes is the proper length, so this passes as a key and the failure comes only when
         // the texts are opened. A wrong length would have the key replaced instead.
         write_file(key_path, std::string(32, '\x42'));
       },
       "sealed under another key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    // Each round starts without a key, so the set below seals under a newly made one.
    std::filesystem::remove_all(key_path);
    StateStore::load(folder())->set({{"remoteToken", "tok-SECRET"}, {"remoteKey", "key-SECRET"}, {"remoteDeviceId", "dev1"}, {"n", 1}});
    // Kept for comparison: later saves must write these very texts back.
    const Json sealed = Json::parse(read_file(state_path()));
    c.spoil();

    auto store = StateStore::load(folder());
    // The page gets empty texts for both secrets, while the fields that are not secret load as
    // usual.
    EXPECT_EQ(store->get()["remoteToken"], "");
    EXPECT_EQ(store->get()["remoteKey"], "");
    EXPECT_EQ(store->get()["n"], 1);
    const std::string log = read_file(log_file_path());
    // One line names both fields, and neither the clear values nor parts of them may appear in the
    // log.
    EXPECT_THAT(log, HasSubstr("state.json: remoteKey and remoteToken could not be opened ("));
    EXPECT_THAT(log, HasSubstr(c.reason));
    EXPECT_THAT(log, HasSubstr("); kept sealed as stored\n"));
    EXPECT_THAT(log, Not(HasSubstr("SECRET")));

    // The page sends back what it got, any number of times: the file keeps the sealed texts.
    Json page = store->get();
    page["n"] = 2;
    // The page's record has empty secrets but still the device id "dev1". With the device
    // unchanged, the empty texts are not taken as the user's wish to clear them.
    store->set(page);
    store->save();
    Json file = Json::parse(read_file(state_path()));
    EXPECT_EQ(file["remoteToken"], sealed["remoteToken"]);
    EXPECT_EQ(file["remoteKey"], sealed["remoteKey"]);
    EXPECT_EQ(file["n"], 2);

    // With the key back, the pairing opens again.
    std::filesystem::remove_all(key_path);
    // Whatever stood in the key's place must be gone first, since a file cannot be renamed over a
    // folder.
    std::filesystem::rename(moved, key_path);
    auto healed = StateStore::load(folder());
    EXPECT_EQ(healed->get()["remoteToken"], "tok-SECRET");
    EXPECT_EQ(healed->get()["remoteKey"], "key-SECRET");
  }

  // Only the user's own actions change the kept value: turning the link off (the device goes)
  // stores it empty, a new pairing stores the new value.
  write_file(key_path, std::string(32, '\x43'));
  {
    auto store = StateStore::load(folder());
    // The same empty secrets as in the rounds above, but now the device id is empty too. That
    // marks them as a deliberate change, so the sealed texts are dropped.
    store->set({{"remoteToken", ""}, {"remoteKey", ""}, {"remoteDeviceId", ""}});
    Json file = Json::parse(read_file(state_path()));
    EXPECT_EQ(file["remoteToken"], "");
    EXPECT_EQ(file["remoteKey"], "");
  }
  // Seals a pairing under the present key, which the next line replaces by another of the right
  // length, so these texts no longer open.
  StateStore::load(folder())->set({{"remoteToken", "old"}, {"remoteKey", "old"}, {"remoteDeviceId", "dev1"}});
  write_file(key_path, std::string(32, '\x44'));
  {
    auto store = StateStore::load(folder());
    // A device id other than "dev1" means a new pairing, so the empty remoteKey is stored as it is
    // and does not bring back the old sealed one.
    store->set({{"remoteToken", "new-token"}, {"remoteKey", ""}, {"remoteDeviceId", "dev2"}});
    auto again = StateStore::load(folder());
    EXPECT_EQ(again->get()["remoteToken"], "new-token");
    EXPECT_EQ(again->get()["remoteKey"], "");
  }
}

// The lengths sit right beside the proper 32 (31 and 33) and at the extremes: empty, one byte and
// far too long.
TEST_F(StateStoreTest, AKeyFileOfTheWrongLengthIsReplacedOnceAndPairingSurvives) {
  const std::string key_path = *platform::secret_key_path();
  for (const std::size_t length : {0u, 1u, 31u, 33u, 4096u}) {
    SCOPED_TRACE(length);
    std::filesystem::remove_all(folder());
    write_file(key_path, std::string(length, '\x07'));
    auto store = StateStore::load(folder());
    store->set({{"remoteToken", "tok-SECRET"}, {"remoteKey", "key-SECRET"}});
    // A second save seals both values again. It must use the key made by the first, or the log
    // would hold the replacement line twice.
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
    // The first and the last place found are the same, so the line occurs once. The folder with
    // the log was removed at the start of the round, so earlier lines do not count.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;  // four secrets sealed, one line
    EXPECT_THAT(log, Not(HasSubstr("SECRET")));
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(key_path).parent_path())) {
      // Replacing the key must not leave a temporary file beside it.
      EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".tmp")));
    }
  }
}

// A save that fails is said once (standard error and log), the page is told at every try,
// no temporary file is left, and the next save that works writes the newest record.
TEST_F(StateStoreTest, AFailedSaveIsSaidKeptAndWrittenOnceSavingWorksAgain) {
  // `spoil` makes saving impossible, `mend` undoes exactly that, and `reason` is the part of the
  // error that tells the cases apart.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::function<void()> mend;
    const char* reason;
  };
  const std::string dir = folder();
  const std::string aside = dir + ".away";
  const Case cases[] = {
      {"data folder replaced by a file",
       [&] {
         // The log goes away with the folder, so in this case the failure can be seen only on
         // standard error and through the status callback.
         std::filesystem::rename(dir, aside);
         write_file(dir, "not a folder");
       },
       [&] {
         std::filesystem::remove(dir);
         std::filesystem::rename(aside, dir);
       },
       "cannot create " /* + path */},
      {"a folder where the temporary file goes", [&] { std::filesystem::create_directory(state_path() + ".tmp"); },
       [&] { std::filesystem::remove(state_path() + ".tmp"); }, "Is a directory"},
      {"a folder in the state file's place",
       [&] {
         // The set before this has written a file here, which must go before a folder can take its
         // name. The temporary file can then still be written, but not moved into place.
         std::filesystem::remove(state_path());
         std::filesystem::create_directory(state_path());
       },
       [&] { std::filesystem::remove(state_path()); }, "cannot replace "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(aside);
    // Called for its effect alone, after the folder was removed above; the path itself is already
    // in `dir`.
    data_dir();
    auto store = StateStore::load(dir);
    std::vector<SaveStatus> told;
    store->on_status([&](const SaveStatus& s) { told.push_back(s); });
    store->set({{"v", 1}});
    EXPECT_TRUE(told.empty());
    c.spoil();

    ::testing::internal::CaptureStderr();
    // Two tries fail here, this set and the save after it. The callback must therefore be called
    // twice, but standard error gets one line.
    store->set({{"v", 2}});
    EXPECT_FALSE(store->save());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store->failing());
    // A failed save does not undo the set: memory holds 2 while the last record written held 1.
    // The save after `mend` has to write the 2.
    EXPECT_EQ(store->get()["v"], 2);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[0].ok);
    EXPECT_THAT(told[0].error, HasSubstr(state_path()));
    EXPECT_THAT(told[0].error, HasSubstr(c.reason));
    const std::string line = "state.json could not be saved: " + told[0].error;
    // Found at position 0 and nowhere later: the line comes first and is said once for both tries.
    EXPECT_EQ(said.find(line), 0u) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << "said once: " << said;
    if (std::filesystem::is_directory(dir)) {
      // The log is in the data folder: only a log that can be written holds the line.
      EXPECT_THAT(read_file(log_file_path()), HasSubstr(line));
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename() == "state.json.tmp") {
          // In the second case the test itself put a folder under this name, which may stay. A
          // regular file would be what is left of a failed save.
          EXPECT_TRUE(entry.is_directory()) << "a written .tmp was left";
        }
      }
    }

    std::error_code ec;
    // The error code keeps this from throwing when `dir` is a file at this point and holds no log.
    std::filesystem::remove(dir + "/log.txt", ec);
    c.mend();
    ::testing::internal::CaptureStderr();
    // The first save that works after a failure is announced as well: one line on standard error
    // and a third status, this time ok.
    EXPECT_TRUE(store->save());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("state.json saved again: " + state_path()));
    EXPECT_FALSE(store->failing());
    ASSERT_EQ(told.size(), 3u);
    EXPECT_TRUE(told[2].ok);
    EXPECT_EQ(Json::parse(read_file(state_path()))["v"], 2);
    EXPECT_FALSE(file_exists(state_path() + ".tmp"));
    // Saves that work tell nobody.
    store->set({{"v", 3}});
    EXPECT_EQ(told.size(), 3u);
  }
}

TEST_F(StateStoreTest, FailedSavesAreTriedAgainUntilOneWorks) {
  auto store = StateStore::load(folder());
  // The tries that follow the first do not come from this thread, so `told` is touched only under
  // this lock.
  std::mutex m;
  std::vector<SaveStatus> told;
  store->on_status([&](const SaveStatus& s) {
    std::lock_guard lock(m);
    told.push_back(s);
  });
  store->retry_while_failing(std::chrono::milliseconds(50));
  // A folder at the temporary file's path makes each save fail until it is removed below.
  std::filesystem::create_directory(state_path() + ".tmp");
  ::testing::internal::CaptureStderr();
  // The only set in this test: any status after its own must come from a retry.
  store->set({{"v", "during"}});
  auto count = [&] {
    std::lock_guard lock(m);
    return told.size();
  };
  // One deadline serves both waits, so the test gives up after about 20 seconds in all, even if no
  // retry ever comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(count(), 3u) << "tried again, and the page told at each try";
  // Nothing calls save after this; a retry alone has to notice that the way is free and write the
  // record.
  std::filesystem::remove(state_path() + ".tmp");
  while (store->failing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(store->failing());
  EXPECT_EQ(Json::parse(read_file(state_path()))["v"], "during");
  std::lock_guard lock(m);
  EXPECT_TRUE(told.back().ok);
  const std::string line = "state.json could not be saved: ";
  // However many tries failed, standard error has the complaint no more than once.
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}
