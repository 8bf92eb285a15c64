#include "platform/gl_renderer.h"

#include "platform/library.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace zk::platform {
namespace {

// The EGL and GL entry points, found at run time: a machine without EGL still starts.
struct Egl {
  decltype(&::eglGetDisplay) get_display = nullptr;
  decltype(&::eglGetPlatformDisplay) get_platform_display = nullptr;
  decltype(&::eglInitialize) initialize = nullptr;
  decltype(&::eglQueryString) query_string = nullptr;
  decltype(&::eglBindAPI) bind_api = nullptr;
  decltype(&::eglChooseConfig) choose_config = nullptr;
  decltype(&::eglCreateContext) create_context = nullptr;
  decltype(&::eglCreatePbufferSurface) create_pbuffer = nullptr;
  decltype(&::eglMakeCurrent) make_current = nullptr;
  decltype(&::eglGetProcAddress) get_proc_address = nullptr;
  decltype(&::eglTerminate) terminate = nullptr;
};

constexpr unsigned gl_renderer_name = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);
constexpr std::size_t longest_answer = 1024;

template <typename F>
bool find(void* library, const char* name, F& slot, std::string& error) {
  slot = reinterpret_cast<F>(library_symbol(library, name, error));
  return slot != nullptr;
}

bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// A display that initialises: the default one, else (no window system reachable) Mesa's
// surfaceless platform, which renders on the first GPU it finds or on the processor.
EGLDisplay open_display(const Egl& egl, std::string& error) {
  EGLDisplay display = egl.get_display(EGL_DEFAULT_DISPLAY);
  if (display != EGL_NO_DISPLAY && egl.initialize(display, nullptr, nullptr)) return display;
  if (egl.get_platform_display != nullptr) {
    display = egl.get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY && egl.initialize(display, nullptr, nullptr)) return display;
  }
  error = "no EGL display";
  return EGL_NO_DISPLAY;
}

}  // namespace

GlRendererAnswer query_gl_renderer() {
  GlRendererAnswer answer;
  std::string& error = answer.error;
  void* library = load_library("libEGL.so.1", error);
  if (library == nullptr) return answer;
  Egl egl;
  if (!find(library, "eglGetDisplay", egl.get_display, error) || !find(library, "eglInitialize", egl.initialize, error) ||
      !find(library, "eglQueryString", egl.query_string, error) || !find(library, "eglBindAPI", egl.bind_api, error) ||
      !find(library, "eglChooseConfig", egl.choose_config, error) ||
      !find(library, "eglCreateContext", egl.create_context, error) ||
      !find(library, "eglCreatePbufferSurface", egl.create_pbuffer, error) ||
      !find(library, "eglMakeCurrent", egl.make_current, error) ||
      !find(library, "eglGetProcAddress", egl.get_proc_address, error) ||
      !find(library, "eglTerminate", egl.terminate, error)) {
    return answer;
  }
  std::string ignored;
  find(library, "eglGetPlatformDisplay", egl.get_platform_display, ignored);

  EGLDisplay display = open_display(egl, error);
  if (display == EGL_NO_DISPLAY) return answer;
  const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (!egl.bind_api(EGL_OPENGL_ES_API) || !egl.choose_config(display, config_wanted, &config, 1, &configs) ||
      configs < 1 || (context = egl.create_context(display, config, EGL_NO_CONTEXT, context_wanted)) == EGL_NO_CONTEXT) {
    error = "no GL context";
    egl.terminate(display);
    return answer;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  if (!has_extension(egl.query_string(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = egl.create_pbuffer(display, config, size);
  }
  // Core entry points come from the GL library itself where EGL does not hand them out.
  GetString get_string = nullptr;
  std::string gles_error;
  if (void* gles = load_library("libGLESv2.so.2", gles_error)) find(gles, "glGetString", get_string, gles_error);
  if (get_string == nullptr) get_string = reinterpret_cast<GetString>(egl.get_proc_address("glGetString"));
  const unsigned char* name = nullptr;
  if (get_string != nullptr && egl.make_current(display, surface, surface, context)) name = get_string(gl_renderer_name);
  if (name != nullptr) {
    answer.renderer.assign(reinterpret_cast<const char*>(name), ::strnlen(reinterpret_cast<const char*>(name), longest_answer));
  } else {
    error = "no GL renderer name";
  }
  egl.make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  egl.terminate(display);
  return answer;
}

struct GlRendererQuery::Shared {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<GlRendererAnswer> answer;
  bool taken = false;
};

GlRendererQuery GlRendererQuery::start(std::function<GlRendererAnswer()> query) {
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, query = std::move(query)] {
      GlRendererAnswer answer = query();
      std::lock_guard lock(shared->mutex);
      shared->answer = std::move(answer);
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(shared->mutex);
    shared->answer = GlRendererAnswer{{}, std::string("no thread for the query: ") + e.what()};
  }
  return GlRendererQuery(std::move(shared));
}

GlRendererAnswer GlRendererQuery::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->taken) return {{}, "the query was already answered"};
  shared_->taken = true;
  if (!shared_->done.wait_for(lock, timeout, [&] { return shared_->answer.has_value(); })) {
    return {{}, "the query did not answer in time"};
  }
  return std::move(*shared_->answer);
}

}  // namespace zk::platform
