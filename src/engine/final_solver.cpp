// The final solver: with no ties left, one network, levelled step by step
// until its least and average member flows agree.
#include "engine/stages.h"

void solveFinal(Engine& engine) {
  // Every entry is -1 or +1 and no two patterns are equal, so every pattern
  // is a group of its own, in index order.
  SupportWorkspace& network = engine.primary;
  groupPatterns(engine, network, SupportRule::preferred);
  double available = network.availableSupport;
  if (engine.supportUpperBound < available) available = engine.supportUpperBound;
  engine.engineDone = true;
  if (!allMembersCovered(engine)) {
    engine.strengthResult = 0;
    return;
  }

  NetworkSummary summary = summarizeNetwork(engine, network, raiseNetwork(engine, network, available));
  // A step that no longer lowers the average has levelled the network as far
  // as doubles can: past about 2^22 the tolerance is below one unit in the
  // last place, and the loop would never end.
  while (summary.least + levelTolerance < summary.average) {
    const double average = summary.average;
    summary = levelStep(engine, network, summary.average, summary.total - flowTargetSlack);
    if (!(summary.average < average)) break;
  }
  engine.strengthResult = (summary.average + summary.least) * 0.5;
}
