// Augmenting paths on a loaded support network. A search scans each arc at
// most once, from whichever end is labelled first, and looks at the sink arcs
// before going backwards so that short paths end it early.
#include "engine/stages.h"

namespace {

bool hasForwardRoom(const SupportArc& arc) { return arc.flow < arc.capacity - arcSnap; }
bool hasBackwardRoom(const SupportArc& arc) { return arc.flow > arcSnap; }

// The removed arc keeps its own links, so a walk standing on it goes on to
// its old predecessor.
void unlinkArc(std::vector<SupportArc>& arcs, uint32_t a) {
  arcs[arcs[a].prevUnscanned].nextUnscanned = arcs[a].nextUnscanned;
  arcs[arcs[a].nextUnscanned].prevUnscanned = arcs[a].prevUnscanned;
}

void label(NodeLabel& node, uint32_t arc, bool forward) {
  node.labelled = 1;
  node.forward = forward;
  node.arc = arc;
}

void observeFlow(const Engine& engine, const SupportWorkspace& workspace) {
  if (engine.flowObserver != nullptr) engine.flowObserver(engine, workspace, engine.flowObserverContext);
}

}  // namespace

bool findAugmentingPath(Engine& engine, SupportWorkspace& workspace) {
  const NetworkLayout layout = networkLayout(engine, workspace);
  const uint32_t sink = layout.sink();
  const uint32_t arcCount = layout.arcs;
  const uint32_t firstSinkArc = layout.firstSinkArc();
  std::vector<SupportArc>& arcs = workspace.supportArcs;
  std::vector<NodeLabel>& labels = workspace.nodeLabels;

  for (uint32_t n = 0; n < layout.nodeCount(); ++n) labels[n].labelled = 0;
  // The scan list is circular in index order, closed through a head slot
  // past the last arc: the arc before the head is the highest one left.
  const uint32_t head = arcCount;
  for (uint32_t a = 0; a <= arcCount; ++a) {
    arcs[a].prevUnscanned = a == 0 ? head : a - 1;
    arcs[a].nextUnscanned = a == head ? 0 : a + 1;
  }

  for (uint32_t o = 0; o < layout.groups; ++o) {
    const uint32_t a = workspace.groupSourceArc[o];
    unlinkArc(arcs, a);
    if (hasForwardRoom(arcs[a])) label(labels[arcs[a].head], a, true);
  }

  bool labelledAny = false;
  for (uint32_t a = arcs[head].prevUnscanned; a != head; a = arcs[a].prevUnscanned) {
    if (!labels[arcs[a].tail].labelled) continue;
    unlinkArc(arcs, a);
    if (hasForwardRoom(arcs[a])) {
      label(labels[arcs[a].head], a, true);
      labelledAny = true;
    }
  }
  if (!labelledAny) return false;

  for (;;) {
    uint32_t a = arcs[head].prevUnscanned;
    for (; a != head && a >= firstSinkArc; a = arcs[a].prevUnscanned) {
      if (!labels[arcs[a].tail].labelled) continue;
      unlinkArc(arcs, a);
      if (hasForwardRoom(arcs[a])) {
        label(labels[sink], a, true);
        return true;
      }
    }

    labelledAny = false;
    for (; a != head; a = arcs[a].prevUnscanned) {
      if (!labels[arcs[a].head].labelled) continue;
      unlinkArc(arcs, a);
      if (!labels[arcs[a].tail].labelled && hasBackwardRoom(arcs[a])) {
        label(labels[arcs[a].tail], a, false);
        labelledAny = true;
      }
    }
    if (!labelledAny) return false;

    labelledAny = false;
    for (a = arcs[head].prevUnscanned; a != head; a = arcs[a].prevUnscanned) {
      if (!labels[arcs[a].tail].labelled) continue;
      unlinkArc(arcs, a);
      if (!labels[arcs[a].head].labelled && hasForwardRoom(arcs[a])) {
        label(labels[arcs[a].head], a, true);
        labelledAny = true;
      }
    }
    if (labels[sink].labelled) return true;
    if (!labelledAny) return false;
  }
}

double augmentFlow(Engine& engine, SupportWorkspace& workspace) {
  const NetworkLayout layout = networkLayout(engine, workspace);
  const uint32_t source = layout.source();
  std::vector<SupportArc>& arcs = workspace.supportArcs;
  const std::vector<NodeLabel>& labels = workspace.nodeLabels;

  double room = engine.ballotTotal;
  for (uint32_t n = layout.sink(); n != source;) {
    const SupportArc& arc = arcs[labels[n].arc];
    if (labels[n].forward) {
      const double forwardRoom = arc.capacity - arc.flow;
      if (forwardRoom < room) room = forwardRoom;
      n = arc.tail;
    } else {
      if (arc.flow < room) room = arc.flow;
      n = arc.head;
    }
  }
  for (uint32_t n = layout.sink(); n != source;) {
    SupportArc& arc = arcs[labels[n].arc];
    if (labels[n].forward) {
      arc.flow += room;
      if (arc.flow > arc.capacity - arcSnap) arc.flow = arc.capacity;
      n = arc.tail;
    } else {
      arc.flow -= room;
      if (arc.flow < arcSnap) arc.flow = 0;
      n = arc.head;
    }
  }
  return room;
}

double maximizeFlow(Engine& engine, SupportWorkspace& workspace, double target, double total) {
  for (;;) {
    if (!findAugmentingPath(engine, workspace)) return total;
    total += augmentFlow(engine, workspace);
    if (total > target) return total;
  }
}

NetworkSummary summarizeNetwork(const Engine& engine, const SupportWorkspace& workspace, double total) {
  const uint32_t k = engine.memberCount;
  const NetworkLayout layout = networkLayout(engine, workspace);
  NetworkSummary summary;
  summary.total = total;
  summary.least = engine.ballotTotal;
  for (uint32_t p = 0; p < k; ++p) {
    const double flow = workspace.supportArcs[layout.sinkArc(p)].flow;
    if (flow < summary.least) summary.least = flow;
  }
  summary.average = total / static_cast<double>(k);
  return summary;
}

double raiseNetwork(Engine& engine, SupportWorkspace& workspace, double available) {
  const double k = static_cast<double>(engine.memberCount);
  double total = loadNetwork(engine, workspace, available / k);
  const double target = available - flowTargetSlack;
  if (!(total > target)) total = maximizeFlow(engine, workspace, target, total);
  observeFlow(engine, workspace);
  return total;
}

NetworkSummary levelStep(Engine& engine, SupportWorkspace& workspace, double shareCap, double target) {
  const uint32_t k = engine.memberCount;
  for (uint32_t p = 0; p < k; ++p) engine.memberLoads[p].load = 0;
  const uint32_t placedGroups = networkLayout(engine, workspace).groups;
  for (uint32_t o = 0; o < placedGroups; ++o) {
    const uint32_t sourceArc = workspace.groupSourceArc[o];
    const uint32_t firstArc = sourceArc - (workspace.groupEntries[workspace.groupOrder[o]].arcCount - 1);
    const double left = placeGroup(engine, workspace, o, firstArc, shareCap);
    workspace.supportArcs[sourceArc].flow = workspace.supportArcs[sourceArc].capacity - left;
  }
  double total = loadSinkArcs(engine, workspace, shareCap);
  if (!(total > target)) total = maximizeFlow(engine, workspace, target, total);
  observeFlow(engine, workspace);
  return summarizeNetwork(engine, workspace, total);
}
