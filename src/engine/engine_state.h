// The engine's state: its tolerances, the records of its lists and support
// networks, and the Engine that holds every working array of one engine. All
// working arrays live in one Engine, created once per program run and only
// ever grown; two Engines can run side by side. For the engine's own files
// and its tests: the drivers hold an Engine only through engine/engine.h.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/row_table.h"
#include "input/data_file.h"

constexpr double arcSnap = 1e-15;             // an arc counts as empty or full
constexpr double flowTargetSlack = 1e-10;     // a flow target sits this far below
constexpr double levelTolerance = 5e-10;      // a network counts as levelled
constexpr double boundsMeet = 2.5e-9;
constexpr double boundsApart = 3 * levelTolerance;  // one ulp above 1.5e-9

// Sets of members, or of list entries, go as bits of one 64-bit word: up to
// so many members, patterns and groups carry masks beside their byte rows and
// the solvers work on the masks; past it, on the rows alone.
constexpr uint32_t maskWidth = 64;
static_assert(maskWidth == 8 * sizeof(uint64_t));
// Up to so many members, a completion row is found by its masks directly,
// in a table of 4^K entries.
constexpr uint32_t directWayMembers = 8;
// Up to this many members the groups are found by their masks in a direct table.
constexpr uint32_t directGroupMembers = 8;

constexpr uint32_t noGroup = 0xFFFFFFFFu;

struct GroupEntry {
  uint32_t arcCount = 0;  // one per supported member, plus the source arc
};

struct SupportArc {
  uint32_t tail = 0, head = 0;
  double flow = 0, capacity = 0;
};

struct NodeLabel {
  uint32_t round = 0;   // the round of the search that reached the node; 0 = not reached
  uint32_t arc = 0;
  uint8_t forward = 0;  // reached along `arc` from its tail; else against it from its head
};

struct MemberLoad {
  double load = 0;
};

// A group as the network holds it, by its load position.
struct LoadedGroup {
  uint32_t firstArc = 0, arcCount = 0;  // its member arcs
  uint32_t node = 0;
  uint64_t members = 0;    // up to maskWidth members, those it supports as bits
  uint64_t emptyRoom = 0;  // ... those an empty arc of the group has room to
  double weight = 0;
};

// One support network: source, a node per group, a node per member, sink.
struct SupportWorkspace {
  std::vector<uint8_t> groupMasks;  // past maskWidth members, groupCapacity rows of patternRowWidth: 0 = member supported
  std::vector<uint64_t> groupSupports;  // up to maskWidth members: the members supported, as bits
  std::vector<double> groupWeights;
  std::vector<GroupEntry> groupEntries;
  std::vector<uint32_t> groupOrder, groupSourceArc;
  // Per load position once loaded; up to maskWidth members, the members its arcs
  // have room to and give flow to, as bits, kept with the flows.
  std::vector<LoadedGroup> loadedGroups;
  std::vector<uint64_t> groupForward, groupBackward;
  std::vector<uint32_t> orderOfNode;                 // per group node: its load position
  std::vector<uint32_t> searchWaiting, searchFresh;  // a search's groups not reached, and reached in its round
  std::vector<SupportArc> supportArcs;
  std::vector<uint32_t> arcMembers;  // per member arc of a loaded network: its group's members in member order
  std::vector<NodeLabel> nodeLabels;
  RowTable groupIndex;
  // Up to directGroupMembers members, the group of each supported set by its
  // mask; noGroup between groupings.
  std::vector<uint32_t> groupOfSupports = std::vector<uint32_t>(size_t{1} << directGroupMembers, noGroup);

  uint32_t groupCount = 0;      // the top group included
  uint32_t topGroup = noGroup;  // the group that supports nobody
  uint32_t arcCount = 0;
  double availableSupport = 0;  // ballots less the top group's weight
};

// The ballot types transposed for the projections' passes: one column per
// candidate of every type's rank, so that a pass reads only the columns of
// the members it compares, a block of types at a time. A rank keeps only its
// order within its type: a byte holds it up to 256 candidates, two bytes up
// to 65,536, past that the rank as read. Built on first use, for the
// election the engine was created for.
constexpr uint32_t typeBlock = 64;  // the columns are padded to whole blocks

struct RankColumns {
  const uint32_t* types = nullptr;  // the election's rows the columns were built from
  uint32_t typeCount = 0, candidateCount = 0;
  uint32_t stride = 0;  // entries per column: the types rounded up to a block
  std::vector<uint8_t> narrow;
  std::vector<uint16_t> medium;
  std::vector<uint32_t> wide;
};

// The base lists of every position of one candidate set, found in one pass
// over the ballot types: a pattern is written as a base-3 code, so counting
// it is a table lookup. Used for sets of at most `maxSharedSetSize` members.
constexpr uint32_t maxSharedSetSize = 8;

// The types' classes by how they order the first j+1 members of a set: each
// class refines one of the depth before by where member j stands among the
// members before it. A class is known by, for each of its members, how many
// of them it ranks strictly ahead of that one.
struct PrefixClasses {
  uint32_t member = 0;      // member j
  uint32_t classCount = 0;
  std::vector<uint16_t> classOf;      // per type; at most 47,293 ways to order 7 members
  std::vector<uint8_t> aheadCounts;   // per class, j+1 counts
};

struct SetPatterns {
  bool shared = false;   // the set was small enough; else each run projects alone
  // Consecutive sets share all members but the last, so the depths of the
  // members they share stay (depth 0, one class, is implied).
  std::vector<PrefixClasses> prefixes;  // depth j at j - 1
  uint32_t keptDepths = 0;              // depths 1 .. keptDepths hold the set's members
  // Per class of the deepest kept prefix and position among its members: the
  // code of those members' pattern.
  std::vector<uint32_t> prefixCodes;
  uint32_t prefixCodeDepth = 0;  // the depth prefixCodes were made for, 0 = none
  uint32_t prefixStamp = 1;      // counts the prefixCodes made
  // Per key of a set's classes, made at the prefixStamp it holds: the codes
  // of its pattern at every position (at most 3^7 each).
  std::vector<uint32_t> keyStamps;
  std::vector<uint16_t> keyCodes;
  std::vector<uint16_t> classCodes;  // the same per class of the set, maxSharedSetSize a class
  // The set's own classes, by the key of a prefix class and where the last
  // member stands, in order of first appearance.
  std::vector<uint32_t> keyEntry;  // per key of a prefix depth: index + 1 in its classes, 0 = unseen
  std::vector<uint64_t> keyWeights;  // per key of the set: its types so far and their weight, as a tally
  std::vector<uint32_t> classKeys;  // one entry more than the classes, for a type to write past the last
  std::vector<uint32_t> classWeights;
  uint32_t classCount = 0;
  uint32_t codeCount = 0;  // 3^K codes per position
  // Per position: by code, its classes so far and their count, as a tally;
  // the position's codes and counts, in order of first appearance
  // (codeCount + 1 and codeCount entries a position: one code more to write
  // past the last).
  std::vector<uint64_t> codeTally;
  std::vector<uint32_t> codes, counts;
  std::vector<uint32_t> codeListSizes;
};

// A pattern of up to 20 members as its code stands for it.
struct CodePattern {
  uint64_t preferred = 0, tied = 0;  // the members preferred and tied, as bits
  uint32_t ties = 0;
  int8_t row[20] = {};
};

// A way the base patterns fill a set of tie positions: the positions they
// prefer and tie there, and the ballots behind it.
struct CompletionWay {
  uint64_t preferred = 0, tied = 0;
  uint32_t count = 0;
};

struct Engine {
  uint32_t patternRowWidth = 0;
  // The most members the mask paths take, at most maskWidth: a test lowers
  // it to run the same sets on the byte rows alone.
  uint32_t maskMembers = maskWidth;
  // A level step's search for an augmenting path runs only where the sink
  // can be reached; a test clears this to run every search in full.
  bool reachabilityFirst = true;
  // The plain share is tried on the mask list before the working list is
  // completed; a test clears this to complete the list first.
  bool maskListFirst = true;
  // Where the mask list is tried first, the working list is seeded by masks
  // alone and made whole only when a run completes it; a test clears this to
  // seed it whole.
  bool seedsByMasks = true;
  // Groups of up to directGroupMembers members found in a direct table; a
  // test clears this to find them by hash.
  bool directGroups = true;

  // The run's inputs.
  uint32_t memberCount = 0;  // K: the set's members besides the distinguished one
  double ballotTotal = 0;    // the election's ballot count

  std::vector<uint32_t> projectedMembers;  // the candidate at each pattern position
  RankColumns rankColumns;                 // built on first use
  SetPatterns setPatterns;                 // grown on first use
  std::vector<uint32_t> baseCodes;         // the base list's patterns as codes while it is built
  std::vector<uint32_t> baseCodeEntry;     // per code: index + 1 in the base list, 0 = unseen
  std::vector<CodePattern> codePatterns;   // every code of codePatternMembers members, decoded
  uint32_t codePatternMembers = 0;

  // Base list: the distinct patterns of the ballot types, in order of first appearance.
  std::vector<int8_t> basePatterns;
  std::vector<uint32_t> basePatternCounts;
  uint32_t basePatternCount = 0, baseCapacity = 0;  // the completion rows share the capacity
  std::vector<uint64_t> basePreferred, baseTied;    // up to maskWidth members: the rows as masks
  RowTable baseIndex;

  // Working list.
  std::vector<int8_t> patterns;
  std::vector<double> patternWeights;
  std::vector<uint32_t> patternTies;
  std::vector<uint8_t> patternBeaten;
  uint32_t patternCount = 0, patternCapacity = 0;
  RowTable patternIndex;  // the working list by its bytes; its patterns are distinct
  // The working list by tie count: per maskWidth entries, a word of bits per count
  // 0 .. patternRowWidth and one of the beaten entries.
  std::vector<uint64_t> tieIndex;
  uint32_t tieIndexWords = 0;  // the groups of words that may hold bits
  std::vector<uint64_t> patternPreferred, patternTied;  // up to maskWidth members: the row as masks

  // Completion scratch.
  std::vector<uint32_t> tiePositions, decidedPositions;
  std::vector<int8_t> cohortRows;
  std::vector<double> cohortWeights;
  std::vector<uint32_t> cohortIndexes;
  std::vector<uint64_t> cohortPreferred;
  uint32_t cohortCapacity = 0;
  std::vector<int8_t> completionRows;
  std::vector<uint32_t> completionTies, completionCounts;
  std::vector<uint8_t> completionBeaten;
  std::vector<uint64_t> completionPreferred, completionTied;  // over the members, as masks
  RowTable completionIndex;
  // Up to directWayMembers members, the completion rows by their masks
  // instead: per preferred | tied << K, index + 1, 0 = none; kept all 0
  // between completions.
  std::vector<uint32_t> completionSlots;

  // The working list as unbeaten completion would leave it, but as masks and
  // weights alone, up to directWayMembers members: enough to group it and
  // try the plain share before the list itself is completed. Its entries
  // stand where the completed list's would, with the same weights.
  std::vector<uint64_t> maskListPreferred, maskListTied;
  std::vector<double> maskListWeights;
  uint32_t maskListCount = 0;
  uint32_t maskSeededEntries = 0;  // the working list's first entries, seeded by masks alone
  bool maskListCarried = false;  // the last run ended there: its working list is left as projected (or seeded by masks)
  // Per preferred | tied << K: index + 1 of that entry, 0 = none; kept all 0
  // between runs.
  std::vector<uint32_t> maskListSlots;
  std::vector<uint32_t> maskListOpen;  // the indexes of its unbeaten entries with ties
  // The ways the base patterns fill each set of tie positions met in one run
  // (the completion rows as masks), one set after another up to maskWayEnd.
  std::vector<CompletionWay> maskWays;
  uint32_t maskWayEnd = 0;
  std::vector<uint32_t> maskWayFirst, maskWayCount, maskWayTotal, maskWayRun;  // per tie positions as bits
  std::vector<uint32_t> maskWaySets;  // the sets of tie positions made in the run
  uint32_t maskListRun = 0;  // counts the mask lists made

  // Support networks.
  SupportWorkspace primary, secondary;
  std::vector<MemberLoad> memberLoads;
  std::vector<uint32_t> placeMembers;  // K + 1 entries: a group's members left to place its weight on, or groups by size
  std::vector<uint8_t> memberCovered;
  uint32_t groupCapacity = 0, arcCapacity = 0, nodeCapacity = 0;

  // The refine-and-solve loop and its statistics across runs.
  double strengthResult = 0;
  bool completionFinished = false;  // the last refinement step found no ties left to complete
  bool engineDone = false;          // the loop is over: strengthResult is the run's strength
  double supportUpperBound = 0;
  uint32_t completionBudget = 0, completionLevel = 0, completionPosition = 0;
  uint32_t firstBudget = 0;  // the budget the last refined run entered its loop with
  uint32_t refinedRunCount = 0, totalRefineSteps = 0;

  // Called with every flow the solvers reach on a network, loaded and raised
  // or levelled, so that a test can check each one as it arises; null in the
  // programs.
  void (*flowObserver)(const Engine& engine, const SupportWorkspace& network, void* context) = nullptr;
  void* flowObserverContext = nullptr;

  int8_t* pattern(uint32_t i) { return patterns.data() + size_t{i} * patternRowWidth; }
  const int8_t* pattern(uint32_t i) const { return patterns.data() + size_t{i} * patternRowWidth; }
  const int8_t* basePattern(uint32_t b) const { return basePatterns.data() + size_t{b} * patternRowWidth; }
};

// Whether the run's patterns and groups carry masks beside their rows: a
// pattern is then known by its masks of members preferred and tied, found,
// grouped and compared by them.
inline bool usesMasks(const Engine& engine) { return engine.memberCount <= engine.maskMembers; }
