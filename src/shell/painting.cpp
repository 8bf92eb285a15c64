/*
 * Turns the GL renderer's name and the user's override into one choice of compositing and terminal
 * renderer, then reports it to the log and to the page. Name matching and override reading both
 * work on lower-cased text. The choice itself is a pure function of its two inputs.
 */
#include "shell/painting.h"

#include "lib/commands.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zk::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The character goes in as unsigned char because tolower is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_software_gl(std::string_view renderer) {
  static constexpr std::array<std::string_view, 6> software = {
      "llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer", "basic render driver"};
  const std::string name = lower(renderer);
  // A name of only spaces and tabs counts as none.
  if (name.find_first_not_of(" \t") == std::string::npos) return true;
  return std::any_of(software.begin(), software.end(),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

// Unset, empty and "auto" give automatic without a complaint. "DOM" reads as dom, but " dom" is
// unknown since nothing is trimmed; the complaint quotes the value as typed.
OverrideRead read_renderer_override(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  const std::string text = lower(value);
  if (text == "auto") return {};
  if (text == "dom") return {RendererOverride::dom, {}};
  if (text == "webgl") return {RendererOverride::webgl, {}};
  return {RendererOverride::automatic,
          "ZELKWALL_RENDERER: unknown value \"" + std::string(value) + "\" (auto, dom or webgl); auto is used"};
}

Painting choose_painting(bool software_gl, RendererOverride choice) {
  const Painting gpu{true, TermRenderer::webgl};
  // Measured on software GL (Xvfb, llvmpipe): painting without GL compositing and the DOM
  // renderer echo keys and take output fastest.
  const Painting processor{false, TermRenderer::dom};
  // An override wins whatever the renderer is; software_gl matters only for automatic.
  switch (choice) {
    case RendererOverride::dom: return processor;
    case RendererOverride::webgl: return gpu;
    case RendererOverride::automatic: break;
  }
  return software_gl ? processor : gpu;
}

std::string_view term_renderer_name(TermRenderer renderer) {
  return renderer == TermRenderer::webgl ? "webgl" : "dom";
}

std::string painting_line(const std::string& renderer, const std::string& query_error, RendererOverride choice,
                          const Painting& painting) {
  std::string line = "GL renderer ";
  line += renderer.empty() ? "unknown (" + query_error + ")" : "\"" + renderer + "\"";
  // Judged from the name, not from the painting, so llvmpipe under a webgl override reads
  // "(software), ZELKWALL_RENDERER=webgl: GL compositing, terminals drawn with WebGL". An empty
  // name reads "unknown", with the query's error, and "(software)".
  line += is_software_gl(renderer) ? " (software)" : " (hardware)";
  if (choice != RendererOverride::automatic) {
    line += ", ZELKWALL_RENDERER=";
    line += choice == RendererOverride::webgl ? "webgl" : "dom";
  }
  line += ": ";
  line += painting.gl_compositing ? "GL compositing" : "no GL compositing";
  line += ", terminals drawn with ";
  line += painting.terminals == TermRenderer::webgl ? "WebGL" : "DOM";
  return line;
}

void register_term_renderer(CommandTable& table, const Painting& painting) {
  // The handler keeps its own copy of the name, so it does not depend on the painting passed in.
  table.add_event("term_renderer",
                  [name = std::string(term_renderer_name(painting.terminals))](const Args&) { return Reply::of(name); });
}

}  // namespace zk::shell
