/*
 * Follows a GL renderer name on its way to a painting choice: the name is sorted into software or
 * hardware, the override is read from text, the two together decide compositing and terminal
 * drawing, and one log line reports the result. The painting tests feed each step literal inputs,
 * so they need no GL and a failure points at one step. The query tests run separately and check
 * how an answer is handed over from another thread, including one that comes too late.
 */
#include "shell/painting.h"

#include "platform/gl_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace zk::shell;

TEST(Painting, SoftwareRenderersAreToldFromGpus) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // A single word cannot decide this: the Radeon name mentions LLVM just as llvmpipe does, yet it
  // is hardware. Wrapped names count by what is inside, so zink over llvmpipe is software. Empty
  // and blank names count as software too, which makes a failed query end in the DOM choice.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"Software Rasterizer", true},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"", true},  // no GL at all, or the query failed
      {"   ", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 7800 XT (radeonsi, navi32, LLVM 15.0.6, DRM 3.54, 6.5.0)", false},
      {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
      {"virgl (Apple M2)", false},
      {"Mali-G610 (Panfrost)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_gl(c.renderer), c.software) << '"' << c.renderer << '"';
}

TEST(Painting, OverrideValues) {
  struct Case {
    const char* value;
    RendererOverride read;
    bool complaint;
  };
  // Letter case is ignored, but the whole value must match: "WebGL" is read, while "webgl2" and "
  // dom" fall back to automatic with a complaint. Unset and empty are both quiet.
  const Case cases[] = {
      {nullptr, RendererOverride::automatic, false}, {"", RendererOverride::automatic, false},
      {"auto", RendererOverride::automatic, false},  {"AUTO", RendererOverride::automatic, false},
      {"dom", RendererOverride::dom, false},         {"WebGL", RendererOverride::webgl, false},
      {"webgl2", RendererOverride::automatic, true}, {"gpu", RendererOverride::automatic, true},
      {" dom", RendererOverride::automatic, true},
  };
  for (const Case& c : cases) {
    const OverrideRead got = read_renderer_override(c.value);
    // Building a std::string from a null pointer is undefined, so the unset case gets a label of
    // its own.
    const std::string shown = c.value != nullptr ? c.value : "(unset)";
    EXPECT_EQ(got.value, c.read) << shown;
    EXPECT_EQ(!got.complaint.empty(), c.complaint) << shown;
  }
  EXPECT_EQ(read_renderer_override("gpu").complaint,
            "ZELKWALL_RENDERER: unknown value \"gpu\" (auto, dom or webgl); auto is used");
}

TEST(Painting, ChoiceFollowsTheRendererUnlessOverridden) {
  struct Case {
    bool software;
    RendererOverride choice;
    bool gl_compositing;
    TermRenderer terminals;
  };
  // These are all six pairs of the two inputs. The software flag matters only under automatic:
  // software with webgl still gets GL compositing.
  const Case cases[] = {
      {false, RendererOverride::automatic, true, TermRenderer::webgl},
      {true, RendererOverride::automatic, false, TermRenderer::dom},
      {true, RendererOverride::webgl, true, TermRenderer::webgl},
      {false, RendererOverride::dom, false, TermRenderer::dom},
      {true, RendererOverride::dom, false, TermRenderer::dom},
      {false, RendererOverride::webgl, true, TermRenderer::webgl},
  };
  for (const Case& c : cases) {
    const Painting got = choose_painting(c.software, c.choice);
    EXPECT_EQ(got.gl_compositing, c.gl_compositing) << c.software << " " << static_cast<int>(c.choice);
    EXPECT_EQ(got.terminals, c.terminals) << c.software << " " << static_cast<int>(c.choice);
  }
  EXPECT_EQ(term_renderer_name(TermRenderer::webgl), "webgl");
  EXPECT_EQ(term_renderer_name(TermRenderer::dom), "dom");
}

TEST(Painting, LogLineNamesTheRendererAndTheChoice) {
  EXPECT_EQ(painting_line("llvmpipe (LLVM 15.0.6, 256 bits)", "", RendererOverride::automatic,
                          choose_painting(true, RendererOverride::automatic)),
            "GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" (software): no GL compositing, terminals drawn with DOM");
  // With an empty name the error text takes its place, unquoted. The override appears only when it
  // is not automatic, and "(software)" stays even though webgl turned compositing on.
  EXPECT_EQ(painting_line("", "no EGL display", RendererOverride::webgl, choose_painting(true, RendererOverride::webgl)),
            "GL renderer unknown (no EGL display) (software), ZELKWALL_RENDERER=webgl: GL compositing, terminals drawn "
            "with WebGL");
  EXPECT_EQ(painting_line("NVIDIA GeForce RTX 3080/PCIe/SSE2", "", RendererOverride::automatic,
                          choose_painting(false, RendererOverride::automatic)),
            "GL renderer \"NVIDIA GeForce RTX 3080/PCIe/SSE2\" (hardware): GL compositing, terminals drawn with WebGL");
}

// The real query on this machine, on its thread: it answers a name or says why not, the same
// as asked here, and only once.
TEST(GlRendererQuery, AnswersOnItsThreadOnce) {
  auto query = zk::platform::GlRendererQuery::start();
  const zk::platform::GlRendererAnswer answer = query.wait(std::chrono::seconds(20));
  // Comparing the two emptiness flags demands exactly one filled field: both empty or both filled
  // fails.
  EXPECT_NE(answer.renderer.empty(), answer.error.empty()) << answer.renderer << " / " << answer.error;
  const zk::platform::GlRendererAnswer here = zk::platform::query_gl_renderer();
  EXPECT_EQ(here.renderer, answer.renderer) << here.error;
  // The first wait used up the answer, so a second one on the same object gets an error instead of
  // the name again.
  EXPECT_EQ(query.wait(std::chrono::seconds(1)).error, "the query was already answered");
}

// A query that does not answer in time gives an error, not a renderer (and so the painting
// for software GL), and the start goes on without it.
TEST(GlRendererQuery, LateAnswerIsAnError) {
  // The promise is a gate that keeps the answer back until the checks are done. The lambda holds
  // its own copy of the shared future, which a plain std::future would not allow.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto query = zk::platform::GlRendererQuery::start([released] {
    released.wait();
    return zk::platform::GlRendererAnswer{"too late", ""};
  });
  const auto started = std::chrono::steady_clock::now();
  const zk::platform::GlRendererAnswer answer = query.wait(std::chrono::milliseconds(200));
  // Giving up early, say after 50 ms, would fail here even with the right error.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_EQ(answer.renderer, "");
  EXPECT_EQ(answer.error, "the query did not answer in time");
  // Lets the waiting thread finish while `query` still exists; being declared later, it is
  // destroyed before `release`.
  release.set_value();
}
