#include "lib/state_store.h"

#include "lib/commands.h"
#include "lib/files.h"
#include "lib/log.h"
#include "lib/utf8.h"
#include "platform/atomic_file.h"
#include "platform/secret.h"

#include <cstdio>
#include <ctime>

namespace zk {
namespace {

constexpr const char* secret_fields[] = {"remoteToken", "remoteKey"};
// The pairing that the secret fields belong to.
constexpr const char* device_field = "remoteDeviceId";

// Says a line on standard error and in the log (when the log can be written).
void tell(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  append_log(line);
}

// The record with its secret fields sealed; a field that cannot be sealed is stored empty
// (never in clear), and `seal_error` gets why.
Json seal_fields(const Json& record, std::string* seal_error) {
  Json out = record;
  if (!out.is_object()) return out;
  for (const char* field : secret_fields) {
    auto it = out.find(field);
    if (it == out.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
    bool key_replaced = false;
    std::string why;
    auto sealed = platform::protect_secret(it->get_ref<const std::string&>(), &key_replaced, &why);
    if (key_replaced) {
      append_log("key file " + platform::secret_key_path().value_or("") + " had the wrong length; replaced by a new key");
    }
    if (!sealed && seal_error) *seal_error = std::string(field) + " could not be sealed (" + why + ")";
    *it = sealed ? *sealed : std::string();
  }
  return out;
}

}  // namespace

Json protect_record(const Json& record) { return seal_fields(record, nullptr); }

Json unprotect_record(Json record, std::map<std::string, std::string>* unopened, std::string* why) {
  if (!record.is_object()) return record;
  for (const char* field : secret_fields) {
    auto it = record.find(field);
    if (it == record.end() || !it->is_string()) continue;
    const auto& value = it->get_ref<const std::string&>();
    if (!platform::is_protected(value)) continue;  // clear value from an older file
    std::string reason;
    auto clear = platform::unprotect_secret(value, &reason);
    if (!clear) {
      if (unopened) (*unopened)[field] = value;
      if (why && why->empty()) *why = reason;
    }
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
    std::map<std::string, std::string> unopened;
    std::string why;
    Json record = unprotect_record(std::move(*value), &unopened, &why);
    auto store = std::make_shared<StateStore>(path, std::move(record));
    if (!unopened.empty()) {
      // The sealed values stay in the file: a key file that is unreadable for now must not
      // cost the pairing for good.
      std::string fields;
      for (const auto& [field, sealed] : unopened) fields += (fields.empty() ? "" : " and ") + field;
      append_log("state.json: " + fields + " could not be opened (" + why + "); kept sealed as stored");
      store->kept_sealed_ = std::move(unopened);
      auto device = store->data_.find(device_field);
      store->kept_device_ = device != store->data_.end() ? *device : Json();
    }
    return store;
  }
  const std::string aside = path + ".broken-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  std::rename(path.c_str(), aside.c_str());
  append_log("state.json failed to decode; copy set aside as " + aside);
  return std::make_shared<StateStore>(path, Json::object());
}

StateStore::StateStore(std::string path, Json record) : path_(std::move(path)), data_(std::move(record)) {}

StateStore::~StateStore() {
  {
    std::lock_guard lock(status_mutex_);
    stopping_ = true;
  }
  status_changed_.notify_all();
  if (retry_.joinable()) retry_.join();
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// record.
Json StateStore::get() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void StateStore::set(Json state) {
  if (!state.is_object()) return;
  {
    std::lock_guard lock(mutex_);
    // A kept sealed value goes only when the user paired anew or turned the link off: the
    // field then gets a value of its own, or the pairing's device changes.
    auto device = state.find(device_field);
    const Json now_device = device != state.end() ? *device : Json();
    std::erase_if(kept_sealed_, [&](const auto& kept) {
      auto it = state.find(kept.first);
      return it == state.end() || *it != "" || now_device != kept_device_;
    });
    data_ = std::move(state);
  }
  save();
}

Json StateStore::file_record() {
  std::string seal_error;
  Json out = seal_fields(data_, &seal_error);
  for (const auto& [field, sealed] : kept_sealed_) out[field] = sealed;
  if (seal_error != seal_error_) {
    seal_error_ = seal_error;
    if (!seal_error.empty()) append_log("state.json: " + seal_error + "; stored empty");
  }
  return out;
}

bool StateStore::save() {
  std::string error;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    ok = platform::write_file_atomic(path_, to_file_text(file_record()), &error);
  }
  SaveStatus status{ok, ok ? std::string() : to_valid_utf8(error)};
  std::function<void(const SaveStatus&)> listener;
  bool tell_failure = false;
  bool tell_recovery = false;
  {
    std::lock_guard lock(status_mutex_);
    tell_failure = !ok && (!failing_ || error_ != status.error);
    tell_recovery = ok && failing_;
    if (!ok || failing_) listener = listener_;
    failing_ = !ok;
    error_ = status.error;
  }
  if (!ok) status_changed_.notify_all();
  if (tell_failure) tell("state.json could not be saved: " + status.error + "; changes are kept and saved once that works");
  if (tell_recovery) tell("state.json saved again: " + path_);
  if (listener) listener(status);
  return ok;
}

bool StateStore::failing() const {
  std::lock_guard lock(status_mutex_);
  return failing_;
}

void StateStore::on_status(std::function<void(const SaveStatus&)> listener) {
  std::lock_guard lock(status_mutex_);
  listener_ = std::move(listener);
}

void StateStore::retry_while_failing(std::chrono::milliseconds every) {
  if (retry_.joinable()) return;
  retry_ = std::thread([this, every] {
    std::unique_lock lock(status_mutex_);
    for (;;) {
      status_changed_.wait(lock, [&] { return stopping_ || failing_; });
      if (status_changed_.wait_for(lock, every, [&] { return stopping_; })) return;
      if (!failing_) continue;
      lock.unlock();
      save();
      lock.lock();
    }
  });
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
