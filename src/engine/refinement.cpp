// The refinement step: completes any pattern with ties, beaten or not, in
// batches whose size doubles from one call to the next.
#include "engine/stages.h"
#include "engine/row_table.h"

void refineCompletion(Engine& engine) {
  const uint32_t limit = 2 * engine.completionBudget;
  for (;;) {
    if (engine.completionBudget >= limit) {
      engine.completionFinished = false;
      return;
    }
    ++engine.completionBudget;
    ++engine.totalRefineSteps;

    const uint32_t chosen = findMostTied(engine, engine.completionPosition, engine.completionLevel, false);
    if (chosen == noEntry) {
      engine.completionPosition = 0;
      engine.completionFinished = true;
      return;
    }
    engine.completionPosition = chosen;
    completeCohort(engine, chosen, false);
  }
}
