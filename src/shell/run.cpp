#include "shell/run.h"

#include "lib/commands.h"
#include "app/host.h"
#include "lib/log.h"
#include "shell/main_loop.h"
#include "shell/painting.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "platform/environment.h"
#include "platform/gl_renderer.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace zk::shell {
namespace {

constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;

[[noreturn]] void stop(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}

// The page's script engine sizes its garbage collector's budget by the machine's memory.
// Where that is 16 GiB or more, a terminal flood let the page's heap run ~200 MiB further
// ahead of each collection than on a 4 GiB machine, at the same speed; so the engine is
// told the machine has 4 GiB (`JSC_forceRAMSize`, read by the engine of each web process
// at its start). The tiles' programs do not inherit it; a value set by the user stays.
constexpr unsigned long long page_script_ram = 4ULL << 30;

// Most of what the page keeps is the tiles' scrollback, and nearly all it allocates under
// output dies young; so its heap may grow a quarter past what outlived the last collection
// rather than double (streaming tiles: ~55 MiB less resident in the web process). With one
// marking thread rather than one per core, the collections that follow more often cost the
// processor no more than before; and marked while the page waits (~8 MiB less again, at
// the same cost) rather than beside it, the heap does not grow on while it is marked.
constexpr const char* page_heap_growth = "1.25";
constexpr const char* page_gc_markers = "1";
constexpr const char* page_gc_concurrent = "0";

void set_unless_given(const char* name, const std::string& value) {
  if (std::getenv(name) == nullptr) platform::set_own_variable(name, value);
}

void size_page_script_heap() {
  set_unless_given("JSC_smallHeapGrowthFactor", page_heap_growth);
  set_unless_given("JSC_numberOfGCMarkers", page_gc_markers);
  set_unless_given("JSC_useConcurrentGC", page_gc_concurrent);
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return;
  if (static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size) <= page_script_ram) return;
  set_unless_given("JSC_forceRAMSize", std::to_string(page_script_ram));
}

// No hook port could be had: said on standard error and, where a display can be opened, in
// a window of its own, since a program started from the applications menu has no terminal.
[[noreturn]] void stop_without_hook_port(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  std::fflush(stderr);
  if (gtk_init_check(nullptr, nullptr)) {
    const unsigned last = first_hook_port + hook_port_count - 1;
    const std::string ports = std::to_string(first_hook_port) + " to " + std::to_string(last);
    const std::string reason = error.substr(error.find(": ") == std::string::npos ? 0 : error.find(": ") + 2);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                               "Zelkwall cannot start");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "None of the ports %s on 127.0.0.1 could be opened for the endpoint that the agent reports to (%s). "
        "Close a program that holds one of them (\"ss -ltnp\" lists them), then start Zelkwall again.",
        ports.c_str(), reason.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Zelkwall cannot start");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  std::abort();
}

std::string working_folder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// The running copy to hand over to, or the guard that makes this copy the running one. When
// neither can be had (the folder for them is not the user's own), this copy runs without.
InstanceResult find_running_copy(const std::string& identifier, const Handover& mine) {
  std::string error;
  const std::string socket = instance_socket_path(identifier, &error);
  InstanceResult instance;
  if (!socket.empty()) instance = acquire_instance(socket, mine);
  if (!instance.error.empty()) error = instance.error;
  if (!error.empty()) append_log("single instance: " + error + "; this copy runs on its own");
  return instance;
}

// How long the start waits for the GL renderer's name before it paints as on the processor.
constexpr std::chrono::seconds gl_query_wait{2};
// Tests name a renderer here in place of the query's answer.
constexpr const char* gl_renderer_stand_in = "ZELKWALL_TEST_GL_RENDERER";

// The painting for the machine's GL renderer (or the user's override), said in the log.
Painting decide_painting(std::optional<platform::GlRendererQuery>& query) {
  const OverrideRead wanted = read_renderer_override(std::getenv("ZELKWALL_RENDERER"));
  if (!wanted.complaint.empty()) {
    std::fprintf(stderr, "%s\n", wanted.complaint.c_str());
    append_log(wanted.complaint);
  }
  platform::GlRendererAnswer gl;
  if (query) {
    gl = query->wait(gl_query_wait);
  } else {
    gl.renderer = std::getenv(gl_renderer_stand_in);
  }
  const Painting painting = choose_painting(is_software_gl(gl.renderer), wanted.value);
  append_log(painting_line(gl.renderer, gl.error, wanted.value, painting));
  return painting;
}

bool has_startup_token() {
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

void restart_program(const std::string& file, const char* name) {
  // The folders that the first start was asked to open are not asked for again: the new
  // run restores the saved tiles instead.
  ::unsetenv("ZELKWALL_OPEN");
  ::unsetenv("ZELKWALL_OPEN_SHELL");
  platform::clear_own_variables();
  // Children that have ended are reaped here, or the new run would inherit them as zombies.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  char* argv[] = {const_cast<char*>(name), nullptr};
  if (!file.empty()) ::execv(file.c_str(), argv);
  ::execv("/proc/self/exe", argv);
  std::fprintf(stderr, "restart failed\n");
  std::_Exit(1);
}

config::AppContext run_build_context(const AssetTable& assets) {
  struct Job {
    const AssetTable* assets;
    std::optional<config::AppContext> result;
  } job{&assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, config_stack_bytes);
  pthread_t thread;
  const int failed = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        j->result = config::build_context(*j->assets);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (failed != 0) stop("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result) stop("Zelkwall failed to start: the configuration could not be built");
  return std::move(*job.result);
}

void run(int argc, char** argv) {
  // Before any thread starts, so nothing reads the environment while it changes.
  size_page_script_heap();
  // It runs while the host starts.
  std::optional<platform::GlRendererQuery> gl_query;
  if (std::getenv(gl_renderer_stand_in) == nullptr) gl_query.emplace(platform::GlRendererQuery::start());
  // Steps without a window: data folder, state, sessions, hook endpoint, start line.
  HostStart start = start_host();
  if (!start.error.empty()) stop_without_hook_port(start.error);
  const App app = start.app;

  // The builder: managed state, setup step, window-event handler, command dispatcher.
  // These live until the process ends; nothing of them is ever torn down.
  auto* executor = new GlibExecutor();
  auto events = std::make_shared<PageEvents>();
  auto* commands = new CommandTable(*executor);
  register_host_commands(*commands, app, events);
  ShellHooks hooks;
  hooks.setup = [app, events] { setup_store_handle(app, events); };
  hooks.page_started = [app] { on_page_started(app); };
  hooks.page_reads = page_start_reads();
  hooks.window_destroyed = [app] {
    on_window_destroyed(app);
    gtk_main_quit();
  };

  config::AppContext context = run_build_context(embedded_assets());

  // A later copy hands its arguments and folder to the running one and ends here.
  Handover mine;
  for (int i = 1; i < argc; ++i) mine.args.emplace_back(argv[i]);
  mine.cwd = working_folder();
  InstanceResult instance = find_running_copy(context.identifier, mine);
  if (instance.handed_over) {
    std::fflush(nullptr);
    std::_Exit(0);
  }

  // Opening the display takes the desktop's start-up token out of the environment, which the
  // query reads: with a token the query is answered first, else while the display opens.
  std::optional<Painting> painting;
  if (has_startup_token()) painting = decide_painting(gl_query);

  // The desktop matches the window to its entry "<identifier>.desktop" by these: the
  // Wayland application id and the X11 WM_CLASS (StartupWMClass of the entry).
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) stop("Zelkwall failed to start: cannot open the display");
  gdk_set_program_class(context.identifier.c_str());  // the start above set a capitalised one
  if (!painting) painting = decide_painting(gl_query);
  hooks.gl_compositing = painting->gl_compositing;
  register_term_renderer(*commands, *painting);
  hooks.page_reads.push_back("term_renderer");
  auto* shell = new Shell(std::move(context), *commands, *executor, events, std::move(hooks));
  shell->register_services(*commands);
  shell->register_page_scheme();
  shell->end_on_signals();
  if (instance.guard) {
    instance.guard->serve([shell](Handover) { post_to_main([shell] { shell->focus_main_window(); }); });
    instance.guard.release();  // serves until the process ends
  }

  post_to_main([shell] { shell->create_main_window(); });
  gtk_main();
  if (shell->restart_requested()) restart_program(program_file(), argv[0]);
  std::fflush(nullptr);
  std::_Exit(shell->exit_status());
}

}  // namespace zk::shell
