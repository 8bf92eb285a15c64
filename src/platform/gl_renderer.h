// The name of the machine's GL renderer, as its graphics stack reports it
// (`glGetString(GL_RENDERER)` on the default EGL display).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zk::platform {

// The query's answer: the renderer's name, or empty with `error` saying why there is none.
struct GlRendererAnswer {
  std::string renderer;
  std::string error;
};

// The query itself, in this thread.
GlRendererAnswer query_gl_renderer();

// A query running on a thread of its own while the start goes on (loading the driver takes
// some tens of milliseconds). The web engine loads the same driver into this process later:
// the query adds little to its memory. Start it after the start's changes to the
// environment, and have its answer before the display opens (which changes it again).
class GlRendererQuery {
 public:
  static GlRendererQuery start(std::function<GlRendererAnswer()> query = query_gl_renderer);

  // The answer, waiting at most `timeout` for it; a query still busy then is left to itself
  // and its answer ignored. Once.
  GlRendererAnswer wait(std::chrono::milliseconds timeout);

  struct Shared;

 private:
  explicit GlRendererQuery(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace zk::platform
