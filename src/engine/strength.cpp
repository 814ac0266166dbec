// The strength driver: the plain share when every member can receive it,
// else the refine-and-solve loop.
#include "engine/stages.h"

uint32_t firstRefinementBudget(uint32_t totalRefineSteps, uint32_t refinedRunCount) {
  // About a third of the steps earlier runs took, so that most runs settle in
  // one or two batches.
  const double averageShare =
      static_cast<double>(totalRefineSteps) * 0.35355 / static_cast<double>(refinedRunCount);
  const uint32_t budget = static_cast<uint32_t>(averageShare);
  return budget > 10 ? budget : 10;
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
  const uint32_t k = engine.memberCount;
  SupportWorkspace& network = engine.primary;
  groupPatterns(engine, network, SupportRule::preferred);
  if (allMembersCovered(engine)) {
    const double available = network.availableSupport;
    const double share = available / static_cast<double>(k);
    double total = loadNetwork(engine, network, share);
    const double target = available - flowTargetSlack;
    if (!(total > target)) total = maximizeFlow(engine, network, target, total);
    if (total > target) {
      engine.strengthResult = share;
      return;
    }
  }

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
