// Support networks: patterns grouped by the members they may support, a node
// per group and per member, and a greedy first flow that pours each group's
// weight into its least loaded members, smallest groups first.
#include <cstring>

#include "engine/stages.h"
#include "input/row_table.h"

void sizeGroupArrays(SupportWorkspace& workspace, uint32_t capacity, uint32_t rowWidth) {
  workspace.groupMasks.assign(size_t{capacity} * rowWidth, 0);
  workspace.groupWeights.assign(capacity, 0);
  workspace.groupEntries.assign(capacity, GroupEntry{});
  workspace.groupOrder.assign(capacity, 0);
  workspace.groupSourceArc.assign(capacity, 0);
  reserveRowTable(workspace.groupIndex, capacity);
}

void growGroupArrays(Engine& engine) {
  if (engine.patternCount <= engine.groupCapacity) return;
  engine.groupCapacity = 2 * engine.patternCount;
  sizeGroupArrays(engine.primary, engine.groupCapacity, engine.patternRowWidth);
  sizeGroupArrays(engine.secondary, engine.groupCapacity, engine.patternRowWidth);
}

void growNetworkArrays(Engine& engine, uint32_t arcCount, uint32_t nodeCount) {
  if (arcCount > engine.arcCapacity) {
    engine.arcCapacity = 2 * arcCount;
    engine.primary.supportArcs.assign(size_t{engine.arcCapacity} + 1, SupportArc{});
    engine.secondary.supportArcs.assign(size_t{engine.arcCapacity} + 1, SupportArc{});
  }
  if (nodeCount > engine.nodeCapacity) {
    engine.nodeCapacity = 2 * nodeCount;
    engine.primary.nodeLabels.assign(engine.nodeCapacity, NodeLabel{});
    engine.secondary.nodeLabels.assign(engine.nodeCapacity, NodeLabel{});
  }
}

void groupPatterns(Engine& engine, SupportWorkspace& workspace, SupportRule rule) {
  growGroupArrays(engine);
  const uint32_t k = engine.memberCount, width = engine.patternRowWidth;
  const bool tiesSupport = rule == SupportRule::notBelow;

  clearRowTable(workspace.groupIndex);
  workspace.groupCount = 0;
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    const int8_t* pattern = engine.pattern(i);
    uint8_t* mask = workspace.groupMasks.data() + size_t{workspace.groupCount} * width;
    for (uint32_t p = 0; p < k; ++p) mask[p] = pattern[p] == 1 || (pattern[p] == 0 && !tiesSupport);
    const uint64_t hash = hashRow(mask, k);
    const uint32_t found = findRow(workspace.groupIndex, hash, [&](uint32_t g) {
      return std::memcmp(workspace.groupMasks.data() + size_t{g} * width, mask, k) == 0;
    });
    if (found != noEntry) {
      workspace.groupWeights[found] += engine.patternWeights[i];
      continue;
    }
    appendRow(workspace.groupIndex, hash);
    workspace.groupWeights[workspace.groupCount++] = engine.patternWeights[i];
  }

  std::memset(engine.memberCovered.data(), 0, k);
  workspace.topGroup = noGroup;
  workspace.availableSupport = engine.ballotTotal;
  workspace.arcCount = k;
  for (uint32_t g = 0; g < workspace.groupCount; ++g) {
    const uint8_t* mask = workspace.groupMasks.data() + size_t{g} * width;
    uint32_t supported = 0;
    for (uint32_t p = 0; p < k; ++p) {
      if (mask[p] == 0) {
        ++supported;
        engine.memberCovered[p] = 1;
      }
    }
    workspace.groupEntries[g].arcCount = supported + 1;
    if (supported == 0) {
      workspace.topGroup = g;
      workspace.availableSupport -= workspace.groupWeights[g];
    } else {
      workspace.arcCount += supported + 1;
    }
  }
}

bool allMembersCovered(const Engine& engine) {
  for (uint32_t p = 0; p < engine.memberCount; ++p) {
    if (!engine.memberCovered[p]) return false;
  }
  return true;
}

NetworkLayout networkLayout(const Engine& engine, const SupportWorkspace& workspace) {
  NetworkLayout layout;
  layout.groups = workspace.groupCount - (workspace.topGroup != noGroup);
  layout.members = engine.memberCount;
  layout.arcs = workspace.arcCount;
  layout.topGroup = workspace.topGroup;
  return layout;
}

// Places the weight of the group at order position `o` on its member arcs,
// which start at `firstArc`; sets the arcs' heads and flows and returns the
// weight left unplaced.
double placeGroup(Engine& engine, SupportWorkspace& workspace, uint32_t o, uint32_t firstArc, double shareCap) {
  const uint32_t k = engine.memberCount;
  const uint32_t g = workspace.groupOrder[o];
  const uint8_t* mask = workspace.groupMasks.data() + size_t{g} * engine.patternRowWidth;
  const double weight = workspace.groupWeights[g];
  const NetworkLayout layout = networkLayout(engine, workspace);
  MemberLoad* loads = engine.memberLoads.data();
  for (uint32_t p = 0; p < k; ++p) loads[p].used = mask[p];

  double w = weight;
  const uint32_t arcEnd = firstArc + workspace.groupEntries[g].arcCount - 1;
  for (uint32_t a = firstArc; a < arcEnd; ++a) {
    uint32_t u = 0;
    while (loads[u].used) ++u;
    if (w > 0) {
      for (uint32_t p = u + 1; p < k; ++p) {
        if (!loads[p].used && loads[p].load < loads[u].load) u = p;
      }
    }
    SupportArc& arc = workspace.supportArcs[a];
    arc.capacity = weight;
    arc.flow = 0;
    if (w > 0) {
      double x = shareCap - loads[u].load;
      if (!(x < arcSnap)) {
        if (w < x) x = w;
        arc.flow = arc.capacity - x < arcSnap ? arc.capacity : x;
        loads[u].load += x;
        w -= x;
        if (w < arcSnap) w = 0;
      }
    }
    loads[u].used = 1;
    arc.head = layout.member(u);
  }
  return w;
}

// Sets the sink arcs' capacities and flows from the members' loads; returns
// the network total, added in member order.
double loadSinkArcs(Engine& engine, SupportWorkspace& workspace, double shareCap) {
  const uint32_t k = engine.memberCount;
  const NetworkLayout layout = networkLayout(engine, workspace);
  double total = 0;
  for (uint32_t p = 0; p < k; ++p) {
    SupportArc& arc = workspace.supportArcs[layout.sinkArc(p)];
    const double load = engine.memberLoads[p].load;
    arc.capacity = shareCap;
    arc.flow = shareCap - load < arcSnap ? shareCap : load;
    total += arc.flow;
  }
  return total;
}

double loadNetwork(Engine& engine, SupportWorkspace& workspace, double shareCap) {
  const uint32_t k = engine.memberCount;
  const NetworkLayout layout = networkLayout(engine, workspace);
  growNetworkArrays(engine, workspace.arcCount, layout.nodeCount());
  for (uint32_t p = 0; p < k; ++p) engine.memberLoads[p].load = 0;

  // Groups by arc count ascending, by index among equals.
  uint32_t placed = 0;
  for (uint32_t arcs = 2; arcs <= k + 1; ++arcs) {
    for (uint32_t g = 0; g < workspace.groupCount; ++g) {
      if (g != workspace.topGroup && workspace.groupEntries[g].arcCount == arcs) workspace.groupOrder[placed++] = g;
    }
  }

  uint32_t a = 0;
  for (uint32_t o = 0; o < placed; ++o) {
    const uint32_t g = workspace.groupOrder[o];
    const uint32_t node = layout.groupNode(g);
    const uint32_t firstArc = a;
    const double left = placeGroup(engine, workspace, o, firstArc, shareCap);
    a += workspace.groupEntries[g].arcCount - 1;
    for (uint32_t m = firstArc; m < a; ++m) workspace.supportArcs[m].tail = node;
    SupportArc& sourceArc = workspace.supportArcs[a];
    sourceArc.tail = layout.source();
    sourceArc.head = node;
    sourceArc.capacity = workspace.groupWeights[g];
    sourceArc.flow = workspace.groupWeights[g] - left;
    workspace.groupSourceArc[o] = a;
    ++a;
  }
  for (uint32_t p = 0; p < k; ++p) {
    SupportArc& arc = workspace.supportArcs[layout.sinkArc(p)];
    arc.tail = layout.member(p);
    arc.head = layout.sink();
  }
  return loadSinkArcs(engine, workspace, shareCap);
}
