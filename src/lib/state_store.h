// The state record: one JSON object that the page owns and the host keeps in "state.json".
#pragma once

#include "lib/json.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zk {

class CommandTable;

// The outcome of a save, as the page is told of it.
struct SaveStatus {
  bool ok = true;
  std::string error;  // which file and why, when not ok
};

class StateStore {
 public:
  // Loads "state.json" from `folder`. A file that does not decode to an object is set
  // aside as "state.json.broken-<seconds>" with one log line; the record is then empty.
  static std::shared_ptr<StateStore> load(const std::string& folder);

  StateStore(std::string path, Json record);
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  Json get() const;
  // Replaces the record with an object and saves; anything else is dropped.
  void set(Json state);
  // Writes the record (secrets protected) through state.json.tmp. A failure is said once on
  // standard error and in the log (again when its reason changes), the record stays in
  // memory, and the next save that works says so; false when this one failed.
  bool save();
  bool failing() const;

  // Told of every failed save and of the first save that works after them; called on the
  // thread that saved, with no lock of the store held.
  void on_status(std::function<void(const SaveStatus&)> listener);
  // While saves fail, tries again every `every` on a thread of its own (until the store goes).
  void retry_while_failing(std::chrono::milliseconds every);

  const std::string& path() const { return path_; }

 private:
  Json file_record();  // under mutex_

  const std::string path_;
  mutable std::mutex mutex_;
  Json data_;
  // Secret fields that did not open at load: the page has "" for them and the file keeps
  // their sealed text, until the page gives the field a value or the pairing changes.
  std::map<std::string, std::string> kept_sealed_;
  Json kept_device_;
  std::string seal_error_;  // the last failure to seal that the log was told of

  mutable std::mutex status_mutex_;
  std::condition_variable status_changed_;
  bool failing_ = false;
  bool stopping_ = false;
  std::string error_;
  std::function<void(const SaveStatus&)> listener_;
  std::thread retry_;
};

// The record as the file holds it: the two secret fields protected.
Json protect_record(const Json& record);
// The record as memory holds it: protected secrets opened ("" when they do not open; the
// names of those fields then go into `unopened`, when given, and the reason into `why`).
Json unprotect_record(Json record, std::map<std::string, std::string>* unopened = nullptr, std::string* why = nullptr);

// state_get, state_set.
void register_state_commands(CommandTable& table, std::shared_ptr<StateStore> store);

}  // namespace zk
