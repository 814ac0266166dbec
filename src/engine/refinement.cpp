// The refinement step: completes any pattern with ties, beaten or not, in
// batches whose size doubles from one call to the next.
#include "engine/stages.h"
#include "input/row_table.h"

void refineCompletion(Engine& engine) {
  const uint32_t limit = 2 * engine.completionBudget;
  for (;;) {
    if (engine.completionBudget >= limit) {
      engine.completionFinished = false;
      return;
    }
    ++engine.completionBudget;
    ++engine.totalRefineSteps;

    uint32_t chosen = noEntry;
    for (uint32_t i = engine.completionPosition; i < engine.patternCount; ++i) {
      if (engine.patternTies[i] == engine.completionLevel) {
        chosen = i;
        break;
      }
    }
    if (chosen == noEntry) {
      uint32_t most = 0;
      for (uint32_t i = 0; i < engine.patternCount; ++i) {
        if (engine.patternTies[i] > most) {
          most = engine.patternTies[i];
          chosen = i;
        }
        if (engine.patternTies[i] == engine.completionLevel - 1) break;
      }
      engine.completionLevel = most;
    }
    if (chosen == noEntry) {
      engine.completionPosition = 0;
      engine.completionFinished = true;
      return;
    }
    engine.completionPosition = chosen;
    completeCohort(engine, chosen, false);
  }
}
