// Draws a graph given in the DOT language as SVG, for the audit report.
#pragma once

#include <string>

// The SVG element alone, ready to stand inside an HTML page: no XML prolog,
// no document type, no comments. Its bytes depend on the graph alone, not on
// the fonts or plugins of the machine. Empty where this build draws nothing
// (the page draws the picture itself). Throws ReportError for a graph it
// cannot lay out.
std::string drawGraphSvg(const std::string& dot);
