// The layout and SVG writer come from Graphviz's libraries, with only the
// plugins built in here: the dot layout and the core renderers. Without a
// text layout plugin the label widths come from Graphviz's own font tables,
// not from the fonts a machine has installed, so the picture is the same on
// every machine.
#include "picture/graph_svg.h"

#include <graphviz/gvc.h>

#include <memory>

#include "input/input_error.h"

extern "C" {
extern gvplugin_library_t gvplugin_dot_layout_LTX_library;
extern gvplugin_library_t gvplugin_core_LTX_library;
}

namespace {

lt_symlist_t builtinPlugins[] = {
    {"gvplugin_dot_layout_LTX_library", &gvplugin_dot_layout_LTX_library},
    {"gvplugin_core_LTX_library", &gvplugin_core_LTX_library},
    {nullptr, nullptr},
};

}  // namespace

std::string drawGraphSvg(const std::string& dot) {
  agseterr(AGMAX);  // the graph is ours; a warning would only reach standard error
  const std::unique_ptr<GVC_t, int (*)(GVC_t*)> context(gvContextPlugins(builtinPlugins, 0), gvFreeContext);
  if (!context) throw ReportError("cannot draw the picture: out of memory");
  const std::unique_ptr<Agraph_t, int (*)(Agraph_t*)> graph(agmemread(dot.c_str()), agclose);
  if (!graph) throw ReportError("cannot draw the picture: the graph does not parse");
  if (gvLayout(context.get(), graph.get(), "dot") != 0) throw ReportError("cannot draw the picture: no layout");
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(context.get(), graph.get(), "svg", &data, &length);
  std::string document = rendered == 0 && data != nullptr ? std::string(data, length) : std::string();
  gvFreeRenderData(data);
  gvFreeLayout(context.get(), graph.get());
  if (rendered != 0) throw ReportError("cannot draw the picture: the SVG writer failed");
  return svgElement(document);
}
