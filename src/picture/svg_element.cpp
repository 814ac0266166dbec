// An SVG document cut down to the element an HTML page can hold inline.
#include "picture/graph_svg.h"

std::string svgElement(const std::string& document) {
  std::string svg;
  size_t at = document.find("<svg");
  if (at == std::string::npos) return svg;
  while (at < document.size()) {
    const size_t comment = document.find("<!--", at);
    if (comment == std::string::npos) {
      svg.append(document, at);
      break;
    }
    svg.append(document, at, comment - at);
    const size_t end = document.find("-->", comment);
    if (end == std::string::npos) break;
    at = end + 3;
    if (at < document.size() && document[at] == '\n') ++at;
  }
  return svg;
}
