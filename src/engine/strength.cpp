// The strength driver: the plain share when every member can receive it,
// else the refine-and-solve loop. The plain share is tried on the mask list
// first where it can be, so that most runs never complete the list itself.
#include <utility>

#include "engine/stages.h"

namespace {

// The first batch takes about a third of the steps earlier runs took on
// average, so that most runs settle in one or two batches; a run with no
// history, or a short one, gets the smallest budget.
constexpr double firstBudgetShare = 0.35355;
constexpr uint32_t smallestFirstBudget = 10;

// The mask list stands in for the working list while it is grouped.
struct MaskListInPlace {
  Engine& engine;
  explicit MaskListInPlace(Engine& e) : engine(e) { swapLists(); }
  ~MaskListInPlace() { swapLists(); }
  MaskListInPlace(const MaskListInPlace&) = delete;
  MaskListInPlace& operator=(const MaskListInPlace&) = delete;
  void swapLists() {
    std::swap(engine.patternPreferred, engine.maskListPreferred);
    std::swap(engine.patternTied, engine.maskListTied);
    std::swap(engine.patternWeights, engine.maskListWeights);
    std::swap(engine.patternCount, engine.maskListCount);
  }
};

}  // namespace

uint32_t firstRefinementBudget(uint32_t totalRefineSteps, uint32_t refinedRunCount) {
  const double averageShare =
      static_cast<double>(totalRefineSteps) * firstBudgetShare / static_cast<double>(refinedRunCount);
  const uint32_t budget = static_cast<uint32_t>(averageShare);
  return budget > smallestFirstBudget ? budget : smallestFirstBudget;
}

void startRefinement(Engine& engine, uint32_t budget) {
  engine.completionPosition = 0;
  engine.completionLevel = engine.memberCount - 1;
  engine.completionBudget = budget;
  engine.supportUpperBound = engine.ballotTotal;
  engine.completionFinished = false;
  engine.engineDone = false;
}

void computeStrength(Engine& engine) {
  SupportWorkspace& network = engine.primary;
  bool onMaskList = false;
  engine.maskListCarried = false;
  if (engine.maskListFirst && completeMaskList(engine)) {
    // The mask list groups as the completed list would, so the network and
    // its flow are the ones the completed list gives; the list itself is
    // completed only when the loop needs it.
    const MaskListInPlace inPlace(engine);
    groupPatterns(engine, network, SupportRule::preferred);
    onMaskList = true;
  } else {
    completePatterns(engine);
    groupPatterns(engine, network, SupportRule::preferred);
  }
  if (allMembersCovered(engine)) {
    const double available = network.availableSupport;
    if (raiseNetwork(engine, network, available) > available - flowTargetSlack) {
      engine.strengthResult = available / static_cast<double>(engine.memberCount);
      engine.maskListCarried = onMaskList;
      return;
    }
  }
  if (onMaskList) completePatterns(engine);

  ++engine.refinedRunCount;
  engine.firstBudget = firstRefinementBudget(engine.totalRefineSteps, engine.refinedRunCount);
  startRefinement(engine, engine.firstBudget);
  do {
    refineCompletion(engine);
    if (engine.completionFinished) {
      solveFinal(engine);
    } else {
      solveBounds(engine);
    }
  } while (!engine.engineDone);
}
