// Augmenting paths on a loaded support network, found round by round: the
// groups with room on their source arcs and the members they reach, then
// the groups that can take back what they gave a reached member and the
// members those reach, until a reached member has room to the sink. Among
// the arcs that could label a node, the one taken is fixed: a member of the
// first round takes the lowest arc, every later node the highest, and the
// sink the highest member reached in the round that finds it.
#include "engine/stages.h"

namespace {

bool hasForwardRoom(const SupportArc& arc) { return arc.flow < arc.capacity - arcSnap; }
bool hasBackwardRoom(const SupportArc& arc) { return arc.flow > arcSnap; }

void label(NodeLabel& node, uint32_t arc, bool forward, uint32_t round) {
  node.round = round;
  node.forward = forward;
  node.arc = arc;
}

void observeFlow(const Engine& engine, const SupportWorkspace& workspace) {
  if (engine.flowObserver != nullptr) engine.flowObserver(engine, workspace, engine.flowObserverContext);
}

}  // namespace

namespace {

// Members of any number, each node's round in its label.
bool findPathByLabels(const Engine& engine, SupportWorkspace& workspace) {
  const NetworkLayout layout = networkLayout(engine, workspace);
  const uint32_t groups = layout.groups, k = layout.members;
  const SupportArc* arcs = workspace.supportArcs.data();
  NodeLabel* labels = workspace.nodeLabels.data();
  const uint32_t* sourceArc = workspace.groupSourceArc.data();
  for (uint32_t n = 0; n < layout.nodeCount(); ++n) labels[n].round = 0;
  // A group's member arcs run from the arc after the last group's source arc
  // up to its own source arc, whose head is the group's node.
  auto firstArc = [&](uint32_t o) { return o == 0 ? 0 : sourceArc[o - 1] + 1; };

  uint32_t round = 1;
  bool reached = false;
  for (uint32_t o = 0; o < groups; ++o) {
    const uint32_t s = sourceArc[o];
    if (!hasForwardRoom(arcs[s])) continue;
    label(labels[arcs[s].head], s, true, round);
    for (uint32_t a = firstArc(o); a < s; ++a) {
      NodeLabel& member = labels[arcs[a].head];
      if (member.round == 0 && hasForwardRoom(arcs[a])) {
        label(member, a, true, round);
        reached = true;
      }
    }
  }
  if (!reached) return false;

  for (;;) {
    for (uint32_t p = k; p-- > 0;) {
      if (labels[layout.member(p)].round == round && hasForwardRoom(arcs[layout.sinkArc(p)])) {
        label(labels[layout.sink()], layout.sinkArc(p), true, round);
        return true;
      }
    }

    ++round;
    reached = false;
    for (uint32_t o = 0; o < groups; ++o) {
      const uint32_t s = sourceArc[o];
      NodeLabel& group = labels[arcs[s].head];
      if (group.round != 0) continue;
      for (uint32_t a = s; a-- > firstArc(o);) {
        if (labels[arcs[a].head].round != 0 && hasBackwardRoom(arcs[a])) {
          label(group, a, false, round);
          reached = true;
          break;
        }
      }
    }
    if (!reached) return false;

    reached = false;
    for (uint32_t o = groups; o-- > 0;) {
      const uint32_t s = sourceArc[o];
      if (labels[arcs[s].head].round != round) continue;
      for (uint32_t a = s; a-- > firstArc(o);) {
        NodeLabel& member = labels[arcs[a].head];
        if (member.round == 0 && hasForwardRoom(arcs[a])) {
          label(member, a, true, round);
          reached = true;
        }
      }
    }
    if (!reached) return false;
  }
}

// The groups' room masks from their arcs' flows.
void refreshMasks(const Engine& engine, SupportWorkspace& workspace) {
  const NetworkLayout layout = networkLayout(engine, workspace);
  const SupportArc* arcs = workspace.supportArcs.data();
  for (uint32_t o = 0; o < layout.groups; ++o) {
    const LoadedGroup& group = workspace.loadedGroups[o];
    uint64_t forward = 0, backward = 0;
    for (uint32_t a = group.firstArc; a < group.firstArc + group.arcCount; ++a) {
      const uint64_t bit = uint64_t{1} << (arcs[a].head - layout.member(0));
      forward |= hasForwardRoom(arcs[a]) ? bit : 0;
      backward |= hasBackwardRoom(arcs[a]) ? bit : 0;
    }
    workspace.groupForward[o] = forward;
    workspace.groupBackward[o] = backward;
  }
}

// Up to maskWidth members: the members with room to the sink, as bits.
uint64_t sinkRoomMask(const NetworkLayout& layout, const SupportArc* arcs) {
  uint64_t room = 0;
  for (uint32_t p = 0; p < layout.members; ++p) room |= uint64_t{hasForwardRoom(arcs[layout.sinkArc(p)])} << p;
  return room;
}

// Up to maskWidth members: the members reached, and those each group's arcs have
// room to or give flow to, as bits; the groups not yet reached in a list.
bool findPathByMasks(const Engine& engine, SupportWorkspace& workspace) {
  const NetworkLayout layout = networkLayout(engine, workspace);
  const uint32_t groups = layout.groups, memberNode = layout.member(0);
  const SupportArc* arcs = workspace.supportArcs.data();
  NodeLabel* labels = workspace.nodeLabels.data();
  const uint32_t* sourceArc = workspace.groupSourceArc.data();
  const LoadedGroup* loaded = workspace.loadedGroups.data();
  const uint64_t* forwardTo = workspace.groupForward.data();
  const uint64_t* backwardTo = workspace.groupBackward.data();
  uint32_t* waiting = workspace.searchWaiting.data();
  uint32_t* fresh = workspace.searchFresh.data();
  auto bit = [&](const SupportArc& arc) { return uint64_t{1} << (arc.head - memberNode); };

  const uint64_t sinkRoom = sinkRoomMask(layout, arcs);
  uint64_t reached = 0;
  uint32_t waitingCount = 0;
  for (uint32_t o = 0; o < groups; ++o) {
    const uint32_t s = sourceArc[o];
    if (!hasForwardRoom(arcs[s])) {
      waiting[waitingCount++] = o;
      continue;
    }
    label(labels[loaded[o].node], s, true, 1);
    uint64_t wanted = forwardTo[o] & ~reached;
    for (uint32_t a = loaded[o].firstArc; wanted != 0; ++a) {
      if (bit(arcs[a]) & wanted) {
        label(labels[arcs[a].head], a, true, 1);
        wanted &= ~bit(arcs[a]);
      }
    }
    reached |= forwardTo[o];
  }

  uint64_t freshMembers = reached;
  for (uint32_t round = 1; freshMembers != 0;) {
    const uint64_t toSink = freshMembers & sinkRoom;
    if (toSink != 0) {
      const uint32_t p = maskWidth - 1 - static_cast<uint32_t>(__builtin_clzll(toSink));
      label(labels[layout.sink()], layout.sinkArc(p), true, round);
      return true;
    }

    ++round;
    uint32_t freshCount = 0;
    for (uint32_t i = 0; i < waitingCount;) {
      const uint32_t o = waiting[i];
      const uint64_t back = backwardTo[o] & reached;
      if (back == 0) {
        ++i;
        continue;
      }
      uint32_t a = loaded[o].firstArc + loaded[o].arcCount - 1;
      while ((bit(arcs[a]) & back) == 0) --a;
      label(labels[loaded[o].node], a, false, round);
      fresh[freshCount++] = o;
      waiting[i] = waiting[--waitingCount];
    }
    if (freshCount == 0) return false;

    // A member reached by several of the round's groups takes the highest arc.
    freshMembers = 0;
    for (uint32_t j = 0; j < freshCount; ++j) {
      const uint32_t o = fresh[j];
      uint64_t wanted = forwardTo[o] & ~reached;
      for (uint32_t a = loaded[o].firstArc + loaded[o].arcCount - 1; wanted != 0; --a) {
        const uint64_t b = bit(arcs[a]);
        if ((b & wanted) == 0) continue;
        wanted &= ~b;
        NodeLabel& member = labels[arcs[a].head];
        if ((freshMembers & b) == 0 || a > member.arc) label(member, a, true, round);
        freshMembers |= b;
      }
    }
    reached |= freshMembers;
  }
  return false;
}

// Up to maskWidth members: whether the sink can be reached at all, from the
// members the groups with source room reach, widened by every group that
// gives flow to a reached member. Most searches after a reload find no path;
// this tells so without labelling, and the search itself runs only when
// there is one to find.
bool sinkReachable(const Engine& engine, SupportWorkspace& workspace) {
  const NetworkLayout layout = networkLayout(engine, workspace);
  const SupportArc* arcs = workspace.supportArcs.data();
  const uint32_t* sourceArc = workspace.groupSourceArc.data();
  const uint64_t* forwardTo = workspace.groupForward.data();
  const uint64_t* backwardTo = workspace.groupBackward.data();
  uint32_t* waiting = workspace.searchWaiting.data();

  const uint64_t sinkRoom = sinkRoomMask(layout, arcs);
  // Without branches: which groups have room, and which are reached, varies
  // from search to search.
  uint64_t reached = 0;
  uint32_t waitingCount = 0;
  for (uint32_t o = 0; o < layout.groups; ++o) {
    const bool room = hasForwardRoom(arcs[sourceArc[o]]);
    reached |= room ? forwardTo[o] : 0;
    waiting[waitingCount] = o;
    waitingCount += !room;
  }
  for (uint64_t before = 0; reached != before;) {
    if ((reached & sinkRoom) != 0) return true;
    before = reached;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < waitingCount; ++i) {
      const uint32_t o = waiting[i];
      const bool gives = (backwardTo[o] & reached) != 0;
      reached |= gives ? forwardTo[o] : 0;
      waiting[kept] = o;
      kept += !gives;
    }
    waitingCount = kept;
  }
  return false;
}

}  // namespace

bool findAugmentingPath(Engine& engine, SupportWorkspace& workspace) {
  if (!usesMasks(engine)) return findPathByLabels(engine, workspace);
  refreshMasks(engine, workspace);
  return findPathByMasks(engine, workspace);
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
  const bool masks = usesMasks(engine);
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
    if (masks && arc.tail < layout.groups) {
      const uint32_t o = workspace.orderOfNode[arc.tail];
      const uint64_t bit = uint64_t{1} << (arc.head - layout.member(0));
      workspace.groupForward[o] = (workspace.groupForward[o] & ~bit) | (hasForwardRoom(arc) ? bit : 0);
      workspace.groupBackward[o] = (workspace.groupBackward[o] & ~bit) | (hasBackwardRoom(arc) ? bit : 0);
    }
  }
  return room;
}

namespace {

// With `reachableFirst`, each search runs only where masks show a path: after
// a reload the greedy placement has mostly left none, while a network's first
// raise mostly finds one, where the check would only add to the search.
double raiseFlow(Engine& engine, SupportWorkspace& workspace, double target, double total, bool reachableFirst) {
  const bool masks = usesMasks(engine);
  for (;;) {
    if (masks && reachableFirst && !sinkReachable(engine, workspace)) return total;
    if (!(masks ? findPathByMasks(engine, workspace) : findPathByLabels(engine, workspace))) return total;
    total += augmentFlow(engine, workspace);
    if (total > target) return total;
  }
}

}  // namespace

double maximizeFlow(Engine& engine, SupportWorkspace& workspace, double target, double total) {
  return raiseFlow(engine, workspace, target, total, false);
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
  double total = reloadNetwork(engine, workspace, shareCap);
  if (!(total > target)) total = raiseFlow(engine, workspace, target, total, engine.reachabilityFirst);
  observeFlow(engine, workspace);
  return summarizeNetwork(engine, workspace, total);
}
