// Draws a graph given in the DOT language as SVG, for the audit report.
#pragma once

#include <string>

// The SVG element alone, ready to stand inside an HTML page: no XML prolog,
// no document type, no comments. Its bytes depend on the graph alone, not on
// the fonts or plugins of the machine. The browser build draws with the
// Graphviz build for the web that its worker loads, and gives an empty
// string when it has none, so that the audit report keeps a place for the
// picture. Throws ReportError for a graph it cannot lay out.
std::string drawGraphSvg(const std::string& dot);

// The <svg> element of an SVG document, without the XML prolog, document
// type and comments before and inside it: they name the drawing program's
// version and the graph's internal names.
std::string svgElement(const std::string& document);
