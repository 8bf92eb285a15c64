// Whether the desktop says a screen reader runs: the session bus's accessibility status
// (org.a11y.Status, ScreenReaderEnabled), watched for changes. Main thread only.
#pragma once

#include <functional>
#include <vector>

typedef struct _GDBusProxy GDBusProxy;
typedef struct _GCancellable GCancellable;

namespace zk::shell {

class ScreenReaderWatch {
 public:
  // `changed` runs with the new value whenever it changes after the first reading.
  explicit ScreenReaderWatch(std::function<void(bool)> changed);
  ~ScreenReaderWatch();
  ScreenReaderWatch(const ScreenReaderWatch&) = delete;
  ScreenReaderWatch& operator=(const ScreenReaderWatch&) = delete;

  // Calls `answer` with the value once the status was first read (at once after that);
  // false where there is no session bus or no accessibility bus.
  void when_known(std::function<void(bool)> answer);

 private:
  friend struct ScreenReaderCallbacks;
  void settle(bool value);
  bool read() const;

  std::function<void(bool)> changed_;
  std::vector<std::function<void(bool)>> waiting_;
  GCancellable* cancel_ = nullptr;
  GDBusProxy* proxy_ = nullptr;
  bool known_ = false;
  bool value_ = false;
};

}  // namespace zk::shell
