/*
 * Keeps a list of variable names that belong to this process alone. set_own_variable records a
 * name as it sets it, and inherited_environment later copies the environment without the recorded
 * ones, while clear_own_variables removes them for good. One mutex guards the list across all
 * three.
 */
#include "platform/environment.h"

#include "platform/posix/spawn_setup.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace zk::platform {
namespace {

struct OwnVariables {
  std::mutex mutex;
  std::vector<std::string> names;
};

OwnVariables& own() {
  static OwnVariables o;
  return o;
}

}  // namespace

void set_own_variable(const std::string& name, const std::string& value) {
  std::lock_guard lock(own().mutex);
  ::setenv(name.c_str(), value.c_str(), 1);
  own().names.push_back(name);
}

void clear_own_variables() {
  std::lock_guard lock(own().mutex);
  // A value that a variable had before set_own_variable replaced it is not restored. A name
  // recorded twice does no harm, since unsetting a missing variable succeeds.
  for (const std::string& name : own().names) ::unsetenv(name.c_str());
  own().names.clear();
}

std::vector<std::string> inherited_environment() {
  std::lock_guard lock(own().mutex);
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    bool mine = false;
    for (const std::string& name : own().names) {
      // The "=" must follow the name directly, so a recorded "FOO" hides "FOO=1" but not
      // "FOOBAR=1".
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
        mine = true;
        break;
      }
    }
    if (!mine) out.push_back(entry);
  }
  return out;
}

}  // namespace zk::platform
