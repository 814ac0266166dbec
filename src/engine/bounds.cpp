// The bounding solver: while ties remain, the strength lies between the level
// of a network that counts ties as no support and one that counts them as
// support. Level steps narrow both until they meet or clearly stay apart.
#include "engine/stages.h"

namespace {

double cappedSupport(const Engine& engine, const SupportWorkspace& network) {
  return engine.supportUpperBound < network.availableSupport ? engine.supportUpperBound : network.availableSupport;
}

}  // namespace

void solveBounds(Engine& engine) {
  SupportWorkspace& upperNetwork = engine.primary;
  SupportWorkspace& lowerNetwork = engine.secondary;

  groupPatterns(engine, upperNetwork, SupportRule::notBelow);
  const double upperAvailable = cappedSupport(engine, upperNetwork);
  if (!allMembersCovered(engine)) {
    engine.strengthResult = 0;
    engine.engineDone = true;
    engine.supportUpperBound = upperAvailable;
    return;
  }
  groupPatterns(engine, lowerNetwork, SupportRule::preferred);
  const double lowerAvailable = cappedSupport(engine, lowerNetwork);
  const bool lowerCovered = allMembersCovered(engine);

  // Both networks live at once, so both grow to the larger one's needs first.
  const uint32_t upperNodes = networkLayout(engine, upperNetwork).nodeCount();
  const uint32_t lowerNodes = networkLayout(engine, lowerNetwork).nodeCount();
  growNetworkArrays(engine, upperNetwork.arcCount > lowerNetwork.arcCount ? upperNetwork.arcCount : lowerNetwork.arcCount,
                    upperNodes > lowerNodes ? upperNodes : lowerNodes);

  NetworkSummary lower;  // all 0 when some member has no strict supporter
  if (lowerCovered) lower = summarizeNetwork(engine, lowerNetwork, raiseNetwork(engine, lowerNetwork, lowerAvailable));
  NetworkSummary upper = summarizeNetwork(engine, upperNetwork, raiseNetwork(engine, upperNetwork, upperAvailable));

  // A network whose step no longer lowers its average counts as levelled: at
  // large magnitudes the tolerances fall below one unit in the last place.
  bool lowerStalled = false, upperStalled = false;
  for (;;) {
    const bool lowerLevelled = lowerStalled || lower.average <= lower.least + levelTolerance;
    const bool upperLevelled = upperStalled || upper.average <= upper.least + levelTolerance;
    if ((lowerLevelled && upperLevelled) || upper.average <= lower.least + boundsMeet ||
        lower.average <= upper.least - boundsApart) {
      break;
    }
    if (!lowerLevelled) {
      const double average = lower.average;
      lower = levelStep(engine, lowerNetwork, lower.average, lower.total - flowTargetSlack);
      lowerStalled = !(lower.average < average);
    }
    if (!upperLevelled && lower.least + boundsMeet < upper.average && upper.least - boundsApart < lower.average) {
      const double average = upper.average;
      upper = levelStep(engine, upperNetwork, upper.average, upper.total - flowTargetSlack);
      upperStalled = !(upper.average < average);
    }
  }
  if (upper.average <= lower.least + boundsMeet) {
    engine.engineDone = true;
    engine.strengthResult = (upper.average + lower.least) * 0.5;
  }
  engine.supportUpperBound = upper.total;
}
