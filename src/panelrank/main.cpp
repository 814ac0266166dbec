// panelrank: ranks every candidate of a ranked-ballot election place by place.
#include "input/data_file.h"
#include "input/input_error.h"
#include "panelrank/ranking.h"

int main() {
  return runReportingErrors("panelrank", [] {
    Election election;
    readDataFile(election);
    checkRankSizes(election);
    ReportFile report{"output1.txt"};
    rankCandidates(election, report);
    closeReport(report);
  });
}
