// Host -> page events. `emit` may be called from any thread.
#pragma once

#include "lib/json.h"

#include <string>

namespace zk {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& name, const Json& payload) = 0;
};

}  // namespace zk
