// panelrank: ranks every candidate of a ranked-ballot election place by place.
#include "input/ballot_types.h"
#include "input/data_file.h"
#include "input/input_error.h"

int main() {
  return runReportingErrors("panelrank", [] {
    Election election;
    readDataFile(election);
    mergeBallots(election);
    election.seatCount = 0;  // the data file's seats mean nothing here: it becomes the place being decided
  });
}
