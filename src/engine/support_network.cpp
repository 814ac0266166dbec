// Support networks: patterns grouped by the members they may support, a node
// per group and per member, and a greedy first flow that pours each group's
// weight into its least loaded members, smallest groups first.
#include <cstring>

#include "engine/stages.h"
#include "engine/row_table.h"

void sizeGroupArrays(SupportWorkspace& workspace, uint32_t capacity, uint32_t rowWidth) {
  workspace.groupMasks.assign(size_t{capacity} * rowWidth, 0);
  workspace.groupWeights.assign(capacity, 0);
  workspace.groupEntries.assign(capacity, GroupEntry{});
  workspace.groupOrder.assign(capacity, 0);
  workspace.groupSourceArc.assign(capacity, 0);
  workspace.groupSupports.assign(capacity, 0);
  workspace.loadedGroups.assign(capacity, LoadedGroup{});
  workspace.groupForward.assign(capacity, 0);
  workspace.groupBackward.assign(capacity, 0);
  workspace.orderOfNode.assign(capacity, 0);
  workspace.searchWaiting.assign(capacity, 0);
  workspace.searchFresh.assign(capacity, 0);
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
    engine.primary.supportArcs.assign(engine.arcCapacity, SupportArc{});
    engine.secondary.supportArcs.assign(engine.arcCapacity, SupportArc{});
  }
  if (nodeCount > engine.nodeCapacity) {
    engine.nodeCapacity = 2 * nodeCount;
    engine.primary.nodeLabels.assign(engine.nodeCapacity, NodeLabel{});
    engine.secondary.nodeLabels.assign(engine.nodeCapacity, NodeLabel{});
  }
}

namespace {

// Groups by a hash of their masks, or past maskWidth members of their rows.
void groupByHash(Engine& engine, SupportWorkspace& workspace, bool tiesSupport) {
  const uint32_t k = engine.memberCount, width = engine.patternRowWidth;
  const bool masks = usesMasks(engine);
  clearRowTable(workspace.groupIndex);
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    uint64_t hash, supports = 0;
    uint32_t found;
    uint8_t* mask = workspace.groupMasks.data() + size_t{workspace.groupCount} * width;
    if (masks) {
      supports = engine.patternPreferred[i] | (tiesSupport ? engine.patternTied[i] : 0);
      hash = maskHash(supports, 0);
      found = findRow(workspace.groupIndex, hash, [&](uint32_t g) { return workspace.groupSupports[g] == supports; });
    } else {
      const int8_t* pattern = engine.pattern(i);
      for (uint32_t p = 0; p < k; ++p) mask[p] = pattern[p] == 1 || (pattern[p] == 0 && !tiesSupport);
      hash = hashRow(mask, k);
      found = findRow(workspace.groupIndex, hash, [&](uint32_t g) {
        return std::memcmp(workspace.groupMasks.data() + size_t{g} * width, mask, k) == 0;
      });
    }
    if (found != noEntry) {
      workspace.groupWeights[found] += engine.patternWeights[i];
      continue;
    }
    appendRow(workspace.groupIndex, hash);
    workspace.groupSupports[workspace.groupCount] = supports;
    workspace.groupWeights[workspace.groupCount++] = engine.patternWeights[i];
  }
}

// The same groups in the same order, each found by its mask in a table of
// 2^K entries: no hash to compute and no index to clear.
void groupByDirectTable(Engine& engine, SupportWorkspace& workspace, bool tiesSupport) {
  uint32_t* groupOf = workspace.groupOfSupports.data();
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    const uint64_t supports = engine.patternPreferred[i] | (tiesSupport ? engine.patternTied[i] : 0);
    uint32_t& group = groupOf[supports];
    if (group != noGroup) {
      workspace.groupWeights[group] += engine.patternWeights[i];
      continue;
    }
    group = workspace.groupCount;
    workspace.groupSupports[workspace.groupCount] = supports;
    workspace.groupWeights[workspace.groupCount++] = engine.patternWeights[i];
  }
  for (uint32_t g = 0; g < workspace.groupCount; ++g) groupOf[workspace.groupSupports[g]] = noGroup;
}

}  // namespace

void groupPatterns(Engine& engine, SupportWorkspace& workspace, SupportRule rule) {
  growGroupArrays(engine);
  const uint32_t k = engine.memberCount, width = engine.patternRowWidth;
  const bool tiesSupport = rule == SupportRule::notBelow;
  // Up to maskWidth members a group is known by the mask of the members it supports.
  const bool masks = usesMasks(engine);

  workspace.groupCount = 0;
  if (masks && k <= directGroupMembers && engine.directGroups) {
    groupByDirectTable(engine, workspace, tiesSupport);
  } else {
    groupByHash(engine, workspace, tiesSupport);
  }

  std::memset(engine.memberCovered.data(), 0, k);
  workspace.topGroup = noGroup;
  workspace.availableSupport = engine.ballotTotal;
  workspace.arcCount = k;
  uint64_t covered = 0;
  for (uint32_t g = 0; g < workspace.groupCount; ++g) {
    uint32_t supported = 0;
    if (masks) {
      supported = static_cast<uint32_t>(__builtin_popcountll(workspace.groupSupports[g]));
      covered |= workspace.groupSupports[g];
    } else {
      const uint8_t* mask = workspace.groupMasks.data() + size_t{g} * width;
      for (uint32_t p = 0; p < k; ++p) {
        if (mask[p] == 0) {
          ++supported;
          engine.memberCovered[p] = 1;
        }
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
  if (masks) {
    for (uint32_t p = 0; p < k; ++p) engine.memberCovered[p] = (covered >> p) & 1;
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

namespace {

// Places the weight of the group at load position `o` on its member arcs;
// sets the arcs' heads and flows and returns the weight left unplaced. Each
// arc in turn takes the least loaded member not yet taken (the first in
// member order among equals) while weight is left, then the members left in
// member order. Mostly the first arc takes it all. With `masks` (up to maskWidth
// members) the group's room masks follow the flows.
template <bool masks>
[[gnu::always_inline]] inline double placeGroup(Engine& engine, SupportWorkspace& workspace, uint32_t o,
                                                double shareCap) {
  const LoadedGroup& group = workspace.loadedGroups[o];
  const uint32_t count = group.arcCount;
  const double weight = group.weight;  // every member arc's capacity
  const uint32_t memberNode = networkLayout(engine, workspace).member(0);
  MemberLoad* loads = engine.memberLoads.data();
  const uint32_t* members = workspace.arcMembers.data() + group.firstArc;
  SupportArc* arc = workspace.supportArcs.data() + group.firstArc;

  double w = weight;
  uint64_t forward = group.emptyRoom, backward = 0;
  // The member's load is passed in, as the search for the least loaded found it.
  auto place = [&](SupportArc& to, uint32_t u, double load) {
    to.head = memberNode + u;
    double x = shareCap - load;
    if (x < arcSnap) {
      to.flow = 0;
      return;
    }
    if (w < x) x = w;
    to.flow = weight - x < arcSnap ? weight : x;
    loads[u].load = load + x;
    w -= x;
    if (w < arcSnap) w = 0;
    if constexpr (masks) {
      const uint64_t bit = uint64_t{1} << u;
      if (!(to.flow < weight - arcSnap)) forward &= ~bit;
      if (to.flow > arcSnap) backward |= bit;
    }
  };
  auto leaveEmpty = [&](SupportArc& to, uint32_t u) {
    to.flow = 0;
    to.head = memberNode + u;
  };
  auto done = [&] {
    if constexpr (masks) {
      workspace.groupForward[o] = forward;
      workspace.groupBackward[o] = backward;
    }
    return w;
  };
  // The first least loaded of `n` members, and its load.
  double leastLoad = 0;
  auto leastOf = [&](const uint32_t* among, uint32_t n) {
    uint32_t least = 0;
    leastLoad = loads[among[0]].load;
    for (uint32_t i = 1; i < n; ++i) {
      const double load = loads[among[i]].load;
      const bool less = load < leastLoad;
      least = less ? i : least;
      leastLoad = less ? load : leastLoad;
    }
    return least;
  };
  if (!(w > 0)) {
    for (uint32_t i = 0; i < count; ++i) leaveEmpty(arc[i], members[i]);
    return done();
  }
  uint32_t least = leastOf(members, count);
  place(arc[0], members[least], leastLoad);
  if (!(w > 0)) {
    for (uint32_t i = 0; i < least; ++i) leaveEmpty(arc[i + 1], members[i]);
    for (uint32_t i = least + 1; i < count; ++i) leaveEmpty(arc[i], members[i]);
    return done();
  }

  // Weight is left: the other members in member order, each arc taking the least loaded.
  uint32_t* left = engine.placeMembers.data();
  uint32_t leftCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i != least) left[leftCount++] = members[i];
  }
  for (uint32_t a = 1; a < count; ++a) {
    if (!(w > 0)) {
      for (uint32_t i = 0; i < leftCount; ++i) leaveEmpty(arc[a + i], left[i]);
      break;
    }
    least = leastOf(left, leftCount);
    place(arc[a], left[least], leastLoad);
    for (uint32_t i = least + 1; i < leftCount; ++i) left[i - 1] = left[i];
    --leftCount;
  }
  return done();
}

// Every group placed anew in load order, each source arc carrying what its
// group placed.
template <bool masks>
void placeGroups(Engine& engine, SupportWorkspace& workspace, uint32_t groups, double shareCap) {
  SupportArc* arcs = workspace.supportArcs.data();
  for (uint32_t o = 0; o < groups; ++o) {
    const uint32_t sourceArc = workspace.groupSourceArc[o];
    const double left = placeGroup<masks>(engine, workspace, o, shareCap);
    arcs[sourceArc].flow = arcs[sourceArc].capacity - left;
  }
}

}  // namespace

// Sets the sink arcs' capacities and flows from the members' loads; returns
// the network total, added in member order.
double loadSinkArcs(Engine& engine, SupportWorkspace& workspace, double shareCap) {
  const uint32_t k = engine.memberCount;
  const NetworkLayout layout = networkLayout(engine, workspace);
  SupportArc* sinkArcs = workspace.supportArcs.data() + layout.firstSinkArc();
  const MemberLoad* loads = engine.memberLoads.data();
  double total = 0;
  for (uint32_t p = 0; p < k; ++p) {
    SupportArc& arc = sinkArcs[p];
    const double load = loads[p].load;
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
  if (workspace.arcMembers.size() < workspace.arcCount) workspace.arcMembers.resize(engine.arcCapacity);
  for (uint32_t p = 0; p < k; ++p) engine.memberLoads[p].load = 0;

  // Groups by arc count ascending, by index among equals: counted, then
  // each placed after those with fewer arcs.
  uint32_t* start = engine.placeMembers.data();  // per member count: where its groups start
  for (uint32_t c = 0; c <= k; ++c) start[c] = 0;
  for (uint32_t g = 0; g < workspace.groupCount; ++g) {
    if (g != workspace.topGroup) ++start[workspace.groupEntries[g].arcCount - 1];
  }
  uint32_t placed = 0;
  for (uint32_t c = 0; c <= k; ++c) {
    const uint32_t groups = start[c];
    start[c] = placed;
    placed += groups;
  }
  for (uint32_t g = 0; g < workspace.groupCount; ++g) {
    if (g != workspace.topGroup) workspace.groupOrder[start[workspace.groupEntries[g].arcCount - 1]++] = g;
  }

  uint32_t a = 0;
  for (uint32_t o = 0; o < placed; ++o) {
    const uint32_t g = workspace.groupOrder[o];
    const uint32_t node = layout.groupNode(g);
    const double weight = workspace.groupWeights[g];
    LoadedGroup& group = workspace.loadedGroups[o];
    group.firstArc = a;
    group.arcCount = workspace.groupEntries[g].arcCount - 1;
    group.node = node;
    group.weight = weight;
    group.members = 0;
    workspace.orderOfNode[node] = o;
    auto addArc = [&](uint32_t p) {
      workspace.arcMembers[a] = p;
      SupportArc& arc = workspace.supportArcs[a++];
      arc.tail = node;
      arc.capacity = weight;
    };
    if (usesMasks(engine)) {
      group.members = workspace.groupSupports[g];
      for (uint64_t bits = group.members; bits != 0; bits &= bits - 1) {
        addArc(static_cast<uint32_t>(__builtin_ctzll(bits)));
      }
    } else {
      const uint8_t* mask = workspace.groupMasks.data() + size_t{g} * engine.patternRowWidth;
      for (uint32_t p = 0; p < k; ++p) {
        if (mask[p] == 0) addArc(p);
      }
    }
    group.emptyRoom = usesMasks(engine) && 0 < weight - arcSnap ? group.members : 0;
    SupportArc& sourceArc = workspace.supportArcs[a];
    sourceArc.tail = layout.source();
    sourceArc.head = node;
    sourceArc.capacity = weight;
    workspace.groupSourceArc[o] = a;
    ++a;
  }
  if (usesMasks(engine)) {
    placeGroups<true>(engine, workspace, placed, shareCap);
  } else {
    placeGroups<false>(engine, workspace, placed, shareCap);
  }
  for (uint32_t p = 0; p < k; ++p) {
    SupportArc& arc = workspace.supportArcs[layout.sinkArc(p)];
    arc.tail = layout.member(p);
    arc.head = layout.sink();
  }
  return loadSinkArcs(engine, workspace, shareCap);
}

double reloadNetwork(Engine& engine, SupportWorkspace& workspace, double shareCap) {
  const uint32_t k = engine.memberCount;
  for (uint32_t p = 0; p < k; ++p) engine.memberLoads[p].load = 0;
  const uint32_t groups = networkLayout(engine, workspace).groups;
  if (usesMasks(engine)) {
    placeGroups<true>(engine, workspace, groups, shareCap);
  } else {
    placeGroups<false>(engine, workspace, groups, shareCap);
  }
  return loadSinkArcs(engine, workspace, shareCap);
}
