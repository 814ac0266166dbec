// What a check of a ballot file finds, kind by kind: how often each problem
// occurs and on which lines first. Every reader fills the same list, so a
// check of any format reads the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProblemLines {
  static constexpr size_t linesKept = 5;  // the first few, enough to find the rest by
  uint64_t count = 0;
  std::vector<uint64_t> firstLines;
  bool refused = false;  // a conversion or a count refuses the file for it

  void note(uint64_t line, bool refuses) {
    if (count++ < linesKept) firstLines.push_back(line);
    refused = refused || refuses;
  }
};

struct SourceProblems {
  ProblemLines rankedTwice;      // a candidate ranked twice on one ballot
  ProblemLines skippedRanks;     // a rank left out between two that are given
  ProblemLines blankBallots;     // ballots that rank nobody
  ProblemLines unknownNames;     // candidates the file does not have
  ProblemLines beyondAnnounced;  // ballot lines after as many as the file announces
  ProblemLines unreadableRows;   // ballot lines that cannot be read at all
  ProblemLines leadingNumbers;   // data file ballots whose leading number is not 1
  std::string fatal;             // the fault that stopped the reading; empty: read to the end
};

// Each kind with the words a check's report gives it, in the report's order.
struct ProblemKind {
  ProblemLines SourceProblems::*lines;
  const char* what;
};
inline constexpr ProblemKind problemKinds[] = {
    {&SourceProblems::rankedTwice, "ballots ranking a candidate twice"},
    {&SourceProblems::skippedRanks, "ballots with a skipped rank"},
    {&SourceProblems::blankBallots, "blank ballots (ranking nobody)"},
    {&SourceProblems::unknownNames, "ballots naming an unknown candidate"},
    {&SourceProblems::beyondAnnounced, "ballot lines beyond the number the file announces, left out of a count"},
    {&SourceProblems::unreadableRows, "ballot lines that cannot be read"},
    {&SourceProblems::leadingNumbers, "ballots whose leading number is not 1 (it is no weight)"},
};
