// The browser build's picture: drawn by the Graphviz build for the web that
// the worker loads before it runs a program (self.panelViz), called at once
// from here, since it renders synchronously once loaded. Without it the
// audit report keeps a place for the picture.
#include <emscripten.h>

#include <cstdlib>
#include <memory>

#include "input/input_error.h"
#include "picture/graph_svg.h"

namespace {

// The SVG document as a string malloc'd here, or null when there is no
// renderer; "\x01" and the message when the graph does not lay out.
EM_JS(char*, renderWithViz, (const char* dot), {
  if (typeof self === 'undefined' || !self.panelViz) return 0;
  let text;
  try {
    text = self.panelViz.renderString(UTF8ToString(dot), { format: 'svg' });
  } catch (error) {
    text = String.fromCharCode(1) + String((error && error.message) || error);
  }
  const size = lengthBytesUTF8(text) + 1;
  const bytes = _malloc(size);
  stringToUTF8(text, bytes, size);
  return bytes;
});

}  // namespace

std::string drawGraphSvg(const std::string& dot) {
  const std::unique_ptr<char, decltype(&std::free)> drawn(renderWithViz(dot.c_str()), std::free);
  if (!drawn) return "";
  const std::string document = drawn.get();
  if (!document.empty() && document[0] == '\x01') throw ReportError("cannot draw the picture: " + document.substr(1));
  return svgElement(document);
}
