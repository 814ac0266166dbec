/*
 * Draws from the JSON result alone, without the election. resultGraphDot first gathers sets and
 * links, from the elected sets, then an open tie, then each rival with its two paths, and only
 * afterwards writes them out as DOT text. winningSetMembers turns a set's index back into
 * candidate labels for the boxes. Nodes come out in the order they were first met, so equal
 * results give equal text.
 */
#include "results/result_graph.h"

#include <cstdio>
#include <map>

namespace {

using Json = nlohmann::ordered_json;

// n over k, saturating far above any index a count can reach.
uint64_t choose(uint64_t n, uint64_t k) {
  if (k > n) return 0;
  uint64_t result = 1;
  for (uint64_t i = 0; i < k; ++i) {
    // After each round the result is n over i + 1, so the division leaves no remainder: 5 over 2
    // goes 5, then 5 * 4 / 2 = 10. Multiplying before dividing is what keeps it exact.
    result = result * (n - i) / (i + 1);
    // Stopping here also guards the next multiplication: a result of at most 2^48 times a factor
    // below 2^16 still fits 64 bits.
    if (result > (uint64_t{1} << 48)) return uint64_t{1} << 48;
  }
  return result;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    // Quotes and backslashes in a label would otherwise end the DOT string or be read as escapes.
    // A line break becomes the two characters \n, which Graphviz draws as a new line.
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    out += ch;
  }
  return out + "\"";
}

std::string joined(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) text += (text.empty() ? "" : " ") + label;
  return text;
}

struct GraphNode {
  std::string members;
  std::string role;  // "elected", "tied", "rival", or empty: a set a path runs through
  std::string note;  // what the picture says of its role
};

}  // namespace

std::vector<std::string> winningSetMembers(const Json& result, uint64_t index) {
  std::vector<std::string> members;
  if (!result.contains("seats") || !result.contains("candidates")) return members;
  const uint64_t n = result["candidates"].size(), m = result["seats"].get<uint64_t>();
  // Besides refusing a bad index, this ensures that the search below finds a member before it runs
  // out of candidates.
  if (index >= choose(n, m)) return members;
  uint64_t rest = index, x = 0;
  for (uint64_t t = 0; t < m; ++t) {
    for (;; ++x) {
      // Counts the sets that have x as their next member. If the rest falls among them, x is that
      // member; otherwise the whole block is skipped. With 4 candidates, 2 seats and index 4, x =
      // 0 skips 3 sets, x = 1 covers the rest of 1, then x = 2 skips 1 and x = 3 is taken:
      // candidates 1 and 3, counted from 0.
      const uint64_t below = choose(n - 1 - x, m - 1 - t);
      if (rest < below) break;
      rest -= below;
    }
    members.push_back(result["candidates"][x].value("label", ""));
    ++x;
  }
  return members;
}

std::string strengthText(double strength) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", strength);
  return text;
}

std::string resultGraphDot(const Json& result) {
  if (!result.contains("elected") || !result.contains("seats")) return "";
  std::map<uint64_t, GraphNode> nodes;
  std::vector<uint64_t> order;  // first appearance
  auto addNode = [&](uint64_t index, const std::string& role, const std::string& note) {
    // A set met again keeps its node, so its members are worked out once and it appears once in
    // the order.
    auto [at, added] = nodes.try_emplace(index);
    if (added) {
      order.push_back(index);
      at->second.members = joined(winningSetMembers(result, index));
    }
    // The first role given stays. The elected set is added first and so remains elected if it is
    // named again later, while a set first met on a path can still become a rival.
    if (at->second.role.empty() && !role.empty()) {
      at->second.role = role;
      at->second.note = note;
    }
  };
  struct Edge {
    uint64_t from, to;
    double strength;
    bool weakest;
  };
  std::vector<Edge> edges;
  auto addPath = [&](const Json& path) {
    if (!path.is_object() || !path.contains("links")) return;
    const Json& links = path["links"];
    // The default of -1 equals no link's position, so a path that names no weakest link gets no
    // thick edge.
    const int64_t weakest = path.value("weakest", int64_t{-1});
    for (size_t i = 0; i < links.size(); ++i) {
      const Edge edge{links[i]["from"].get<uint64_t>(), links[i]["to"].get<uint64_t>(),
                      links[i]["strength"].get<double>(), static_cast<int64_t>(i) == weakest};
      addNode(edge.from, "", "");
      addNode(edge.to, "", "");
      bool known = false;
      // Several paths can share a link. It is drawn once, and thick if it is the weakest on at
      // least one of them.
      for (Edge& seen : edges) {
        if (seen.from == edge.from && seen.to == edge.to) {
          seen.weakest = seen.weakest || edge.weakest;
          known = true;
        }
      }
      if (!known) edges.push_back(edge);
    }
  };

  // An explanation that is present but not an object, such as null, counts as none. One that is an
  // object must hold "rivals", and "elected" too unless the tie is open, because operator[] on a
  // const JSON value requires the key to exist.
  const Json* explanation = result.contains("explanation") && result["explanation"].is_object() ? &result["explanation"] : nullptr;
  // A tie left open elects no one: each of its sets is marked as tied, even
  // the one the explanation starts from.
  const bool open = result.value("outcome", "") == "tie left open";
  if (!open && explanation != nullptr && (*explanation)["elected"].is_object()) {
    addNode((*explanation)["elected"]["index"].get<uint64_t>(), "elected", "elected");
  } else {
    for (const Json& set : result["elected"]) {
      addNode(set["index"].get<uint64_t>(), open ? "tied" : "elected", open ? "tied" : "elected");
    }
  }
  if (explanation != nullptr) {
    if ((*explanation).contains("tieLeftOpen") && (*explanation)["tieLeftOpen"].is_object()) {
      for (const Json& set : (*explanation)["tieLeftOpen"]["sets"]) addNode(set["index"].get<uint64_t>(), "tied", "tied");
    }
    for (const Json& rival : (*explanation)["rivals"]) {
      addNode(rival["index"].get<uint64_t>(), "rival", "rival " + std::to_string(rival.value("number", 0)));
      addPath(rival["pathTo"]);
      addPath(rival["pathBack"]);
    }
  }

  // A fixed-width font: Graphviz's estimate of its widths is what a browser's
  // monospace font draws, so the labels stay inside their boxes.
  std::string dot =
      "digraph sets {\n"
      "  graph [bgcolor=\"transparent\", nodesep=0.35, ranksep=0.5];\n"
      "  node [shape=box, style=\"rounded\", fontname=\"Courier\", fontsize=12];\n"
      "  edge [fontname=\"Courier\", fontsize=10];\n";
  for (uint64_t index : order) {
    const GraphNode& node = nodes[index];
    // The index serves as the node's name, which the edges below use. An elected set's label
    // reads, for example, "A B", then on a second line "elected, winning set 7".
    dot += "  s" + std::to_string(index) + " [label=" +
           quoted(node.members + "\n" + (node.note.empty() ? "" : node.note + ", ") + "winning set " +
                  std::to_string(index));
    // Rivals match none of these styles and keep the plain box; sets that only lie on a path are
    // greyed.
    if (node.role == "elected") dot += ", style=\"rounded,filled,bold\", fillcolor=\"#cfe3ff\", penwidth=2";
    if (node.role == "tied") dot += ", style=\"rounded,filled,dashed\", fillcolor=\"#fff1c2\"";
    if (node.role.empty()) dot += ", color=\"#777777\", fontcolor=\"#444444\"";
    dot += "];\n";
  }
  for (const Edge& edge : edges) {
    dot += "  s" + std::to_string(edge.from) + " -> s" + std::to_string(edge.to) + " [label=" +
           quoted(strengthText(edge.strength)) + (edge.weakest ? ", penwidth=2.2" : "") + "];\n";
  }
  return dot + "}\n";
}
