// The name of the machine's GL renderer, as its graphics stack reports it
// (`glGetString(GL_RENDERER)` on the default EGL display).
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace zk::platform {

// The query's answer: the renderer's name, or empty with `error` saying why there is none.
struct GlRendererAnswer {
  std::string renderer;
  std::string error;
};

// A query running in a child process: loading a GL driver costs the start time and memory,
// and a faulty driver would take the program down with it. Start it before the host starts
// its threads (it forks).
class GlRendererQuery {
 public:
  static GlRendererQuery start();
  GlRendererQuery(GlRendererQuery&& other) noexcept;
  GlRendererQuery& operator=(GlRendererQuery&&) = delete;
  GlRendererQuery(const GlRendererQuery&) = delete;
  ~GlRendererQuery();

  // The answer, waiting at most `timeout` for it; a child still busy then is killed. Once.
  GlRendererAnswer wait(std::chrono::milliseconds timeout);

 private:
  GlRendererQuery(pid_t child, int pipe, std::string error) : child_(child), pipe_(pipe), error_(std::move(error)) {}
  void end_child(bool kill_it);

  pid_t child_ = -1;
  int pipe_ = -1;
  std::string error_;  // set when the query could not be started
};

// The query itself, in this process (the child's body; tests call it directly).
GlRendererAnswer query_gl_renderer();

}  // namespace zk::platform
