// How the window paints and how its terminals draw, chosen from the machine's GL renderer:
// a GPU gets GL compositing and the WebGL terminal renderer; GL drawn on the processor gets
// what measured fastest there. ZELKWALL_RENDERER (auto, dom or webgl) overrides the choice.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk {
class CommandTable;
}

namespace zk::shell {

enum class TermRenderer { dom, webgl };
enum class RendererOverride { automatic, dom, webgl };

struct Painting {
  bool gl_compositing = false;
  TermRenderer terminals = TermRenderer::dom;
};

// True for a renderer that draws on the processor (llvmpipe, softpipe, swrast, SwiftShader,
// a "software rasterizer"), and for none at all (an empty name: the query failed).
bool is_software_gl(std::string_view renderer);

struct OverrideRead {
  RendererOverride value = RendererOverride::automatic;
  std::string complaint;  // set for a value that is not one of the three
};
// The variable's value (null when unset): "auto", "dom" or "webgl", in any case.
OverrideRead read_renderer_override(const char* value);

Painting choose_painting(bool software_gl, RendererOverride choice);

// "dom" or "webgl", as the page is told.
std::string_view term_renderer_name(TermRenderer renderer);

// Registers `term_renderer`, which answers the page the terminals' renderer.
void register_term_renderer(CommandTable& table, const Painting& painting);

// The start's log line: the renderer's name (or why there is none) and what was chosen.
std::string painting_line(const std::string& renderer, const std::string& query_error, RendererOverride choice,
                          const Painting& painting);

}  // namespace zk::shell
