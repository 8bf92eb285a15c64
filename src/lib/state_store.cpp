/*
 * Keeps the page's state record in memory and mirrors it to disk. `load` reads the file and opens
 * its secrets, so memory holds them in clear; `save` seals them again in a copy just before
 * writing. One mutex guards the record between the command handlers and other callers.
 */
#include "lib/state_store.h"

#include "lib/commands.h"
#include "lib/files.h"
#include "lib/log.h"
#include "platform/atomic_file.h"
#include "platform/secret.h"

#include <cstdio>
#include <ctime>

namespace zk {
namespace {

constexpr const char* secret_fields[] = {"remoteToken", "remoteKey"};

}  // namespace

// Works on a copy, so the caller's record keeps its clear secrets. Missing, empty or non-string
// fields pass through unchanged.
Json protect_record(const Json& record) {
  Json out = record;
  if (!out.is_object()) return out;
  for (const char* field : secret_fields) {
    auto it = out.find(field);
    if (it == out.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    bool key_replaced = false;
    auto sealed = platform::protect_secret(it->get_ref<const std::string&>(), &key_replaced);
    if (key_replaced) {
      append_log("key file " + platform::secret_key_path().value_or("") + " had the wrong length; replaced by a new key");
    }
    // Never write a clear secret: without a key the field is stored empty.
    *it = sealed ? *sealed : std::string();
  }
  return out;
}

Json unprotect_record(Json record) {
  if (!record.is_object()) return record;
  for (const char* field : secret_fields) {
    auto it = record.find(field);
    if (it == record.end() || !it->is_string()) continue;
    const auto& value = it->get_ref<const std::string&>();
    // Such a value is kept as it is and gets sealed at the next save.
    if (!platform::is_protected(value)) continue;  // clear value from an older file
    auto clear = platform::unprotect_secret(value);
    *it = clear ? *clear : std::string();
  }
  return record;
}

std::shared_ptr<StateStore> StateStore::load(const std::string& folder) {
  const std::string path = folder + "/state.json";
  std::string bytes;
  // No file, no access, or something other than a regular file (a FIFO, a folder): an
  // empty record, and the name is left as it is.
  if (read_regular_file(path, bytes) != FileRead::ok) return std::make_shared<StateStore>(path, Json::object());
  auto value = parse_json(bytes);
  if (value && value->is_object()) {
    return std::make_shared<StateStore>(path, unprotect_record(std::move(*value)));
  }
  const std::string aside = path + ".broken-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  // Moving the file away keeps its content from being overwritten by the next save, which writes
  // to the same path.
  std::rename(path.c_str(), aside.c_str());
  append_log("state.json failed to decode; copy set aside as " + aside);
  return std::make_shared<StateStore>(path, Json::object());
}

StateStore::StateStore(std::string path, Json record) : path_(std::move(path)), data_(std::move(record)) {}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// record.
Json StateStore::get() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void StateStore::set(Json state) {
  if (!state.is_object()) return;
  {
    // The inner scope releases the mutex before `save` takes it again; `std::mutex` is not
    // recursive, so holding it across the call would deadlock. If another `set` slips in between,
    // `save` writes the newer record.
    std::lock_guard lock(mutex_);
    data_ = std::move(state);
  }
  save();
}

void StateStore::save() const {
  // Held through the write as well, so two saves cannot overlap and an older record cannot land
  // after a newer one.
  std::lock_guard lock(mutex_);
  platform::write_file_atomic(path_, to_file_text(protect_record(data_)));
}

void register_state_commands(CommandTable& table, std::shared_ptr<StateStore> store) {
  // Each handler holds its own shared pointer, so the store lives at least as long as the
  // handlers.
  table.add_event("state_get", [store](const Args&) { return Reply::of(store->get()); });
  table.add_event("state_set", [store](const Args& a) {
    store->set(a.any("state"));
    return Reply::of(nullptr);
  });
}

}  // namespace zk
