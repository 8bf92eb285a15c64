// The state record: one JSON object that the page owns and the host keeps in "state.json".
#pragma once

#include "lib/json.h"

#include <memory>
#include <mutex>
#include <string>

namespace zk {

class CommandTable;

class StateStore {
 public:
  // Loads "state.json" from `folder`. A file that does not decode to an object is set
  // aside as "state.json.broken-<seconds>" with one log line; the record is then empty.
  static std::shared_ptr<StateStore> load(const std::string& folder);

  StateStore(std::string path, Json record);

  Json get() const;
  // Replaces the record with an object and saves; anything else is dropped.
  void set(Json state);
  // Writes the record (secrets protected) through state.json.tmp; failures are silent.
  void save() const;

  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  mutable std::mutex mutex_;
  Json data_;
};

// The record as the file holds it: the two secret fields protected.
Json protect_record(const Json& record);
// The record as memory holds it: protected secrets opened ("" when they do not open).
Json unprotect_record(Json record);

// state_get, state_set.
void register_state_commands(CommandTable& table, std::shared_ptr<StateStore> store);

}  // namespace zk
