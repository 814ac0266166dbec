// panelpick: elects a winning set of seats from a ranked-ballot election.
#include <functional>

#include "input/input_error.h"
#include "input/output_file.h"
#include "input/report_file.h"
#include "panelpick/pick_result.h"
#include "panelpick/pick_run.h"
#include "panelpick/shard_file.h"
#include "panelrank/ranking.h"
#include "picture/graph_svg.h"
#include "results/count_options.h"
#include "results/count_result.h"
#include "results/progress.h"

namespace {

// Used by count and countShard alike, so a whole count and a single shard start under the same
// limits.
constexpr CountLimits pickLimits{checkPickSizes, engineRunCount, smallestReportBytes};

// From a full strength table on: the winner phase, the console and the result files.
void finishPick(const CountOptions& options, CountStart& start, ReportFile& report, PickRun& run) {
  // Not const, because rankBeside takes the election by plain reference; it sets the seat count
  // again before the result is built.
  Election& election = start.election;
  const unsigned threads = start.context.threads;
  // The outcome names sets by index and the output reads their members through run.winningSet, so
  // the sets are listed first.
  enumerateWinningSets(run);
  const PickOutcome outcome = determineWinner(run, election, report, threads,
                                              progressHook(start.progress, "comparing winning sets", "sources"));
  endProgress(start.progress);

  // Only for a result that shows it: the searches and tables cost a little.
  PickExplained explained;
  // When neither output is wanted, `explained` stays empty. end.result must not be called then,
  // since pickResult reads the tables by candidate index without checking their size.
  if (showsSummary(options) || writesResultFiles(options)) {
    explained = explainPick(run, election, start.context, outcome, options.drawSeed, options.explainAll);
    explained.inSummary = options.explain || options.explainAll;
    // explainPick has to come first: the ranking is compared with the elected or drawn set it
    // leaves in `explained`.
    if (options.places) {
      rankBeside(explained, election, run, outcome, threads, progressHook(start.progress, "ranking", "engine runs"));
      endProgress(start.progress);
    }
  }
  CountEnd end;
  if (options.classic()) end.console = resultBlock(run, outcome.winners);
  // Appended, so the summary follows the classic block if both are asked for.
  if (showsSummary(options)) end.console += pickSummary(start.context, election, run, outcome, explained);
  end.classicRuntimeLine = true;
  // The callbacks hold references to this function's locals, so they may be called only until
  // finishPick returns.
  end.result = [&](const ResultContext& context) { return pickResult(context, election, run, outcome, explained); };
  end.writeJson = [&](const std::string& path, const nlohmann::ordered_json& result) { writePickJson(path, result, run); };
  end.drawPicture = drawGraphSvg;
  finishCount(options, start, report, end);
}

// A count of the whole strength table, which `fillTable` gives the run: by
// evaluating the candidate sets, or from shards.
void count(const CountOptions& options, const std::function<void(CountStart&, ReportFile&, PickRun&)>& fillTable) {
  ReportFile report{options.reportPath};
  CountStart start;
  startCount(options, "panelpick", pickLimits, report, start);
  // Needs the election that startCount fills, and stands before fillTable so that the ranking's
  // size check precedes the long evaluation.
  if (options.places) checkRankSizes(start.election);
  PickRun run;
  fillTable(start, report, run);
  finishPick(options, start, report, run);
}

void countShard(const CountOptions& options) {
  // Only fills startCount's parameter; nothing later in this function uses it.
  ReportFile none{""};
  CountStart start;
  startCount(options, "panelpick", pickLimits, none, start);
  const ShardHeader header = shardHeader(start.election, start.context.sha256, options.shardIndex, options.shardCount);
  const std::string shown = printableText(options.shardPath);
  // Asked before the evaluation, so that a lack of room shows before the work is done. The
  // printable form of the path serves messages only; the file functions get the path as given.
  checkRoom(options.shardPath, shardFileBytes(header), "the shard file " + shown, false);
  const std::vector<RunResult> runs =
      evaluateSetRange(start.election, header.firstSet, header.endSet, start.context.threads,
                       progressHook(start.progress, "candidate sets evaluated", "sets"));
  endProgress(start.progress);
  writeShardFile(options.shardPath, header, runs);
  if (showsSummary(options)) {
    std::printf("%s, in %s\n%s", shardSummary(header).c_str(), shown.c_str(),
                countedLine(secondsSince(start), start.context.threads).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Elects a winning set of seats from an election held with ranked ballots.";
  return runCountProgram(argc, argv, "panelpick", description, "output.txt", [](const CountOptions& options) {
    // The shard option is tested first and so wins over merging. The other two cases share count
    // and differ only in how they fill the strength table.
    if (options.shard()) {
      countShard(options);
    } else if (options.merge()) {
      count(options, [&](CountStart& start, ReportFile& report, PickRun& run) {
        mergeShards(run, start.election, start.context.sha256, options.shardFiles);
        // Reached only once the merge has succeeded: if mergeShards throws, no report is created
        // here.
        createReport(report);
        writeStrengthTable(report, run);
      });
    } else {
      count(options, [](CountStart& start, ReportFile& report, PickRun& run) {
        evaluateCandidateSets(run, start.election, report, start.context.threads,
                              progressHook(start.progress, "candidate sets evaluated", "sets"));
      });
    }
  });
}
