// The stages of one engine run, for the engine's own files and its tests: the
// drivers see only engine/engine.h. A run goes
//   projectPatterns (or the gathered projection) -> computeStrength:
//   completeMaskList (or completePatterns), groupPatterns and raiseNetwork
//   (the plain share); else completePatterns, startRefinement and the
//   refine-and-solve loop of refineCompletion with solveBounds or solveFinal
//   until engineDone.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/engine_state.h"
#include "input/data_file.h"

enum class SupportRule {
  preferred,    // a member is supported where it is preferred (-1)
  notBelow,     // ... or tied (anything but +1)
};

struct NetworkSummary {
  double total = 0, least = 0, average = 0;
};

// Where a support network keeps its nodes and arcs. Nodes: one per group that
// supports somebody (the top group has none), in group order, then the
// source, one per member, the sink. Arcs, once loaded: each group's member
// arcs and then its source arc, groups in load order, then one sink arc per
// member.
struct NetworkLayout {
  uint32_t groups = 0;   // the groups with a node: all but the top group
  uint32_t members = 0;  // K
  uint32_t arcs = 0;
  uint32_t topGroup = noGroup;

  uint32_t groupNode(uint32_t group) const { return group - (topGroup != noGroup && topGroup < group); }
  uint32_t source() const { return groups; }
  uint32_t member(uint32_t p) const { return groups + 1 + p; }
  uint32_t sink() const { return groups + 1 + members; }
  uint32_t nodeCount() const { return groups + members + 2; }
  uint32_t firstSinkArc() const { return arcs - members; }
  uint32_t sinkArc(uint32_t p) const { return arcs - members + p; }
};

// Growth to twice the need; contents are kept.
void growWorkingList(Engine& engine, uint64_t required);
void growBaseList(Engine& engine, uint32_t required);

// Projection and completion.
void projectPatterns(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                     uint32_t position);
void completePatterns(Engine& engine);
// The mask list (Engine::maskListPreferred and the rest) made from the
// working list as completePatterns would complete it; false, and nothing
// made, past directWayMembers members or without masks.
bool completeMaskList(Engine& engine);
// The working list's indexes, kept by completion as entries move and
// arrive: patternIndex by each pattern's hash, the tie index by tie count.
// A projection starts an empty list and seeds entry i from base entry i once
// the row, tie count and beaten flag of both are written.
void startWorkingList(Engine& engine);
void seedWorkingEntry(Engine& engine, uint32_t i);
// The same up to maskWidth members, with the row's masks of members preferred and tied.
void seedWorkingEntry(Engine& engine, uint32_t i, uint64_t preferred, uint64_t tied);
// Where a run tries the plain share on the mask list first (most end there),
// entry i is seeded by its masks and weight alone, with those of its base
// entry: its row, tie count, beaten flag and index entries wait for
// finishWorkingList, which completePatterns calls first.
bool seedsWorkingListByMasks(const Engine& engine);
void seedEntryMasks(Engine& engine, uint32_t i, uint64_t preferred, uint64_t tied);
// The entries seeded by masks alone made whole, as seeding each whole would have made them.
void finishWorkingList(Engine& engine);
// The hash patternIndex files a pattern row under: of its masks of members
// preferred and tied up to maskWidth members, else of its bytes.
uint64_t maskHash(uint64_t preferred, uint64_t tied);
uint64_t patternHash(const Engine& engine, const int8_t* row);
// The first entry from `from` on with `level` ties (and unbeaten when
// `unbeatenOnly`), or noEntry.
uint32_t nextWithTies(const Engine& engine, uint32_t from, uint32_t level, bool unbeatenOnly);
// The lowest-index pattern with the most ties (among the unbeaten ones when
// `unbeatenOnly`), or noEntry when none has a tie. The search resumes where
// the last one stopped: below `start` none has `level` ties and none anywhere
// has more. Leaves `level` at the ties of the pattern found.
uint32_t findMostTied(const Engine& engine, uint32_t start, uint32_t& level, bool unbeatenOnly);
// Completes the pattern at `chosen` with every later pattern of the same tie
// positions (only unbeaten ones when `unbeatenOnly`).
void completeCohort(Engine& engine, uint32_t chosen, bool unbeatenOnly);

// The strength driver and its refine-and-solve loop, from the projected
// working list: it completes the list, or first only its masks, itself.
void computeStrength(Engine& engine);
// The first step budget of a refined run, from the statistics of the runs
// before it (`refinedRunCount` counting this run already).
uint32_t firstRefinementBudget(uint32_t totalRefineSteps, uint32_t refinedRunCount);
// The loop's state at its entry: completion resumes from the start of the
// list at K-1 ties, the first batch has `budget` steps, and the support is
// bounded by all the ballots.
void startRefinement(Engine& engine, uint32_t budget);
// One batch of completion steps; sets completionFinished when no pattern has
// ties left, else leaves it false with the batch's budget spent.
void refineCompletion(Engine& engine);
// The bounds while ties remain: sets engineDone once they settle the strength.
void solveBounds(Engine& engine);
// The strength once no ties remain; sets engineDone.
void solveFinal(Engine& engine);

// Support networks.
// The per-group arrays of one workspace, anew with `capacity` entries.
void sizeGroupArrays(SupportWorkspace& workspace, uint32_t capacity, uint32_t rowWidth);
void growGroupArrays(Engine& engine);
void growNetworkArrays(Engine& engine, uint32_t arcCount, uint32_t nodeCount);
void groupPatterns(Engine& engine, SupportWorkspace& workspace, SupportRule rule);
bool allMembersCovered(const Engine& engine);
// The layout of the network that groupPatterns last built in `workspace`.
NetworkLayout networkLayout(const Engine& engine, const SupportWorkspace& workspace);
double loadNetwork(Engine& engine, SupportWorkspace& workspace, double shareCap);
double loadSinkArcs(Engine& engine, SupportWorkspace& workspace, double shareCap);
// The loaded network placed anew at `shareCap`, groups in their load order;
// returns the network total.
double reloadNetwork(Engine& engine, SupportWorkspace& workspace, double shareCap);

// Augmenting-path flow.
// Raises the flow of a network that loadNetwork or reloadNetwork placed (and
// only augmentFlow changed since) until it exceeds `target` or no path is left.
double maximizeFlow(Engine& engine, SupportWorkspace& workspace, double target, double total);
bool findAugmentingPath(Engine& engine, SupportWorkspace& workspace);
double augmentFlow(Engine& engine, SupportWorkspace& workspace);
NetworkSummary summarizeNetwork(const Engine& engine, const SupportWorkspace& workspace, double total);
// Loads the grouped network at the plain share of `available` and raises its
// flow by augmenting paths until it exceeds `available` less flowTargetSlack
// or no path is left; returns the network total.
double raiseNetwork(Engine& engine, SupportWorkspace& workspace, double available);
NetworkSummary levelStep(Engine& engine, SupportWorkspace& workspace, double shareCap, double target);

// The self-check after a run: the base list distinct with its counts adding
// up to the ballots; the working list distinct, its tie counts and beaten
// flags agreeing with its bytes, its weights adding up to the ballots within
// rounding, and its index holding exactly its entries. "" when all holds,
// else what does not.
std::string engineInconsistency(const Engine& engine);
