// Host -> page events. `emit` may be called from any thread.
#pragma once

#include "lib/json.h"

#include <string>

namespace zk {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& name, const Json& payload) = 0;
  // A session's output, well-formed UTF-8, as the event "pty:data" {id, data}. A sink may
  // carry the text as it is rather than write it out as JSON.
  virtual void emit_output(const std::string& id, std::string text) {
    emit("pty:data", Json{{"id", id}, {"data", std::move(text)}});
  }
};

}  // namespace zk
