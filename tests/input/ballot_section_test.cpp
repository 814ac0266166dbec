// Every way of reading a ballot section gives what reading it a character
// at a time gives: lines from the buffer, a stream refilled block by block,
// and chunks on threads merged in order, from memory or each on its own
// byte range of a file. The same types, rows, weights,
// notices, lines and free text; or the same first error.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "input/char_stream.h"
#include "input/data_file.h"
#include "input/input_error.h"

namespace {

constexpr uint32_t u = unranked;

struct Outcome {
  std::optional<Election> election;
  std::string error;
};

Outcome readText(const std::string& text, const ReaderLimits& limits) {
  Outcome outcome;
  try {
    outcome.election = electionFromText(text, limits);
  } catch (const InputError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

// Through a stream that reads the text a block at a time, as from a pipe.
Outcome readStreamed(const std::string& text, const ReaderLimits& limits) {
  Outcome outcome;
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (file == nullptr) {
    outcome.error = "no memory stream";
    return outcome;
  }
  try {
    CharStream stream(file);
    Election election;
    readElection(stream, "data", text.size(), election, limits);
    outcome.election = std::move(election);
  } catch (const InputError& e) {
    outcome.error = e.what();
  }
  std::fclose(file);
  return outcome;
}

// From a file read in byte ranges, as a large data file on threads is.
Outcome readRanges(const std::string& text, const ReaderLimits& limits) {
  Outcome outcome;
  const int descriptor = memfd_create("data", 0);
  if (descriptor < 0 || write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    outcome.error = "no file in memory";
  } else {
    try {
      CharStream stream(descriptor, 0, text.size());
      Election election;
      readElection(stream, "data", text.size(), election, limits);
      outcome.election = std::move(election);
    } catch (const InputError& e) {
      outcome.error = e.what();
    }
  }
  if (descriptor >= 0) close(descriptor);
  return outcome;
}

void expectSameNotice(const DataNotice& a, const DataNotice& b, const char* what) {
  EXPECT_EQ(a.count, b.count) << what;
  EXPECT_EQ(a.firstLine, b.firstLine) << what;
}

void expectSame(const Outcome& expected, const Outcome& actual) {
  ASSERT_EQ(expected.error, actual.error);
  ASSERT_EQ(expected.election.has_value(), actual.election.has_value());
  if (!expected.election) return;
  const Election& a = *expected.election;
  const Election& b = *actual.election;
  EXPECT_EQ(a.candidateCount, b.candidateCount);
  EXPECT_EQ(a.ballotCount, b.ballotCount);
  EXPECT_EQ(a.seatCount, b.seatCount);
  EXPECT_EQ(a.candidateLine, b.candidateLine);
  EXPECT_EQ(a.seatLine, b.seatLine);
  EXPECT_EQ(a.ballotTypeCount, b.ballotTypeCount);
  EXPECT_EQ(a.ballotTypes, b.ballotTypes);
  EXPECT_EQ(a.ballotTypeWeights, b.ballotTypeWeights);
  ASSERT_EQ(a.freeText.size(), b.freeText.size());
  for (size_t i = 0; i < a.freeText.size(); ++i) {
    EXPECT_EQ(a.freeText[i].line, b.freeText[i].line);
    EXPECT_EQ(a.freeText[i].text, b.freeText[i].text);
  }
  expectSameNotice(a.notices.leadingNumbers, b.notices.leadingNumbers, "leading numbers");
  expectSameNotice(a.notices.strayCharacters, b.notices.strayCharacters, "stray characters");
  expectSameNotice(a.notices.emptyBallots, b.notices.emptyBallots, "empty ballots");
}

ReaderLimits byCharacter() {
  ReaderLimits limits;
  limits.byCharacter = true;
  return limits;
}

ReaderLimits oneThread() {
  ReaderLimits limits;
  limits.threads = 1;
  return limits;
}

// Chunks of a few lines each, so that every kind of line meets a chunk start.
ReaderLimits inChunks(unsigned threads) {
  ReaderLimits limits;
  limits.threads = threads;
  limits.chunkBytes = 1;
  return limits;
}

// The text read every way, each against the character-at-a-time reading,
// which it returns.
Outcome expectEveryWayAlike(const std::string& text, ReaderLimits base = {}) {
  ReaderLimits reference = byCharacter();
  reference.maxTypeBytes = base.maxTypeBytes;
  const Outcome expected = readText(text, reference);
  std::vector<std::pair<std::string, ReaderLimits>> ways = {{"one thread", oneThread()}};
  for (unsigned threads : {2u, 3u, 8u}) ways.emplace_back(std::to_string(threads) + " chunks", inChunks(threads));
  for (auto& [what, limits] : ways) {
    SCOPED_TRACE(what);
    limits.maxTypeBytes = base.maxTypeBytes;
    expectSame(expected, readText(text, limits));
  }
  for (unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " chunks of the file's ranges");
    ReaderLimits limits = inChunks(threads);
    limits.maxTypeBytes = base.maxTypeBytes;
    expectSame(expected, readRanges(text, limits));
  }
  SCOPED_TRACE("streamed");
  ReaderLimits streamed = oneThread();
  streamed.maxTypeBytes = base.maxTypeBytes;
  expectSame(expected, readStreamed(text, streamed));
  return expected;
}

// Seeded elections with what real files hold besides plain ballot lines.
struct Generator {
  std::mt19937 random;
  uint32_t candidates;
  int format;
  bool oddities;

  bool chance(uint32_t percent) { return random() % 100 < percent; }

  std::vector<std::vector<uint32_t>> pool(uint32_t orders) {
    std::vector<std::vector<uint32_t>> ranks(orders, std::vector<uint32_t>(candidates, u));
    for (auto& order : ranks) {
      std::vector<uint32_t> list(candidates);
      for (uint32_t c = 0; c < candidates; ++c) list[c] = c;
      for (uint32_t i = candidates - 1; i > 0; --i) std::swap(list[i], list[random() % (i + 1)]);
      const uint32_t ranked = random() % (candidates + 1);
      uint32_t rank = 0;
      for (uint32_t i = 0; i < ranked; ++i) {
        if (i == 0 || !chance(20)) ++rank;  // ties with the one before
        order[list[i]] = rank;
      }
    }
    return ranks;
  }

  std::string leadingNumber() {
    if (!oddities || !chance(10)) return "1";
    const char* numbers[] = {"3", "0", "+1", "-2", "99999999999", "01"};
    return numbers[random() % 6];
  }

  std::string label(uint32_t c) {
    return candidates <= 26 ? std::string(1, static_cast<char>('A' + c)) : std::to_string(c + 1) + " ";
  }

  std::string ballot(const std::vector<uint32_t>& ranks) {
    std::string line = leadingNumber();
    if (format == 1) {
      for (uint32_t c = 0; c < candidates; ++c) {
        const bool breakHere = oddities && chance(3);
        line += breakHere ? "\n" : oddities && chance(5) ? "\t" : " ";
        line += ranks[c] == u ? "-1" : std::to_string(ranks[c]);
      }
      return line;
    }
    line += ' ';
    for (uint32_t rank = 1;; ++rank) {
      std::vector<uint32_t> group;
      for (uint32_t c = 0; c < candidates; ++c) {
        if (ranks[c] == rank) group.push_back(c);
      }
      if (group.empty()) break;
      for (uint32_t c : group) {
        line += label(c);
        if (oddities && chance(2)) line += candidates <= 26 ? "x" : "q ";
      }
      if (group.size() > 1) line += label(group[0]);  // naming the first again ties the group
    }
    return line;
  }

  std::string section(uint32_t ballots, uint32_t orders) {
    const auto ranks = pool(orders);
    std::string text;
    for (uint32_t b = 0; b < ballots; ++b) {
      if (oddities && chance(3)) text += chance(50) ? "\n" : " \t\n";
      text += ballot(ranks[random() % orders]);
      if (oddities && chance(3)) text += "  ";
      // Two format-1 ballots may share a line.
      text += format == 1 && oddities && chance(5) ? " " : "\n";
    }
    return text;
  }

  std::string election(uint32_t ballots, uint32_t orders, bool secondSection) {
    std::string text = "C " + std::to_string(candidates) + "\nN " + std::to_string(ballots) + "\nM 2\nF " +
                       std::to_string(format) + "\nE a generated election\nB\n" + section(ballots, orders);
    if (secondSection) {
      text += "E the count that holds\nM 3\nN " + std::to_string(ballots / 2) + " F " + std::to_string(format) +
              " B again\n" + section(ballots / 2, orders);
    }
    text += "E closing words\n";
    return text;
  }
};

std::string withCrLf(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

TEST(BallotSection, EveryWayReadsGeneratedElectionsAlike) {
  struct Shape {
    uint32_t candidates;
    int format;
    bool oddities, crlf, secondSection;
  };
  const Shape shapes[] = {
      {5, 2, false, false, false}, {20, 2, true, false, false}, {20, 2, true, true, true},
      {26, 2, true, false, true},  {30, 2, true, false, false}, {40, 2, false, true, true},
      {4, 1, false, false, false}, {12, 1, true, false, true},  {12, 1, true, true, false},
  };
  uint32_t seed = 1;
  for (const Shape& shape : shapes) {
    for (uint32_t orders : {3u, 400u}) {
      SCOPED_TRACE(testing::Message() << shape.candidates << " candidates, format " << shape.format << ", oddities "
                                      << shape.oddities << ", CR LF " << shape.crlf << ", " << orders << " orders");
      Generator generator{std::mt19937(seed++), shape.candidates, shape.format, shape.oddities};
      std::string text = generator.election(1500, orders, shape.secondSection);
      if (shape.crlf) text = withCrLf(text);
      expectEveryWayAlike(text);
    }
  }
}

// A late ballot spoilt in each way a ballot can be: the first error is the
// same, with its ballot and line, however the section was cut.
// Chunks keep the rows as written and the merge ranks them again: one order
// written with small ranks, with ranks of 64 and more, and in ties, spread
// over many chunks, is one type of the first row seen.
TEST(BallotSection, OneOrderWrittenWithAnyRanksIsOneTypeInEveryChunk) {
  const char* spellings[] = {"1 1 2 3 -1", "1 10 20 30 -1", "1 100 200 300 -1", "1 5 70 900 -1",
                             "1 2 2 3 -1", "1 64 64 65 -1", "1 -1 1 2 3"};
  std::string text = "C 4 N 700 M 2 F 1\nB\n";
  for (uint32_t b = 0; b < 700; ++b) text += std::string(spellings[(b * 5 + b / 7) % 7]) + "\n";
  const Outcome expected = expectEveryWayAlike(text);
  ASSERT_TRUE(expected.election) << expected.error;
  const Election& e = *expected.election;
  ASSERT_EQ(e.ballotTypeCount, 3u);
  EXPECT_EQ(e.ballotTypeWeights[0], 400u);
  EXPECT_EQ(e.ballotTypeWeights[1], 200u);
  EXPECT_EQ(e.ballotTypeWeights[2], 100u);
}

// Later chunks count the first chunk's lines, notices too, where that
// chunk's table found them, also when chunks between them are read again in
// order (they start inside a ballot over two lines) and add hundreds of new
// lines to that table before the later chunks are taken in.
TEST(BallotSection, TheFirstChunksLinesCountInLaterChunksAfterOnesReadAgain) {
  const char* firstLines[] = {"1 1 2 3 4 5", "2 5 4 3 2 1", "1 -1 -1 -1 -1 -1", "1 2 1 -1 -1 3"};
  std::string text = "C 5 N 1600 M 2 F 1\nB\n";
  for (uint32_t b = 0; b < 400; ++b) text += std::string(firstLines[b % 4]) + "\n";
  for (uint32_t b = 0; b < 800; ++b) text += "1 " + std::to_string(b + 100) + (b % 2 ? " 2 3\n4 5\n" : " 2 3 4 5\n");
  for (uint32_t b = 0; b < 400; ++b) text += std::string(firstLines[(b + 1) % 4]) + "\n";
  const Outcome expected = expectEveryWayAlike(text);
  ASSERT_TRUE(expected.election) << expected.error;
  const Election& e = *expected.election;
  for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(e.ballotTypeWeights[t], 200u) << t;
  EXPECT_EQ(e.notices.leadingNumbers.count, 200u);
  EXPECT_EQ(e.notices.emptyBallots.count, 200u);
}

TEST(BallotSection, AnErrorInALateChunkIsTheFirstErrorOfEveryWay) {
  struct Spoilt {
    uint32_t candidates;
    int format;
    const char* line;
  };
  const Spoilt cases[] = {
      {5, 2, "1 AF"}, {30, 2, "1 3 31"}, {5, 2, "A"}, {5, 1, "1 1 2 x 4 5"},
      {5, 1, "1 1 2 3 4 99999999999"}, {5, 2, "-"},
  };
  uint32_t seed = 100;
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.line);
    Generator generator{std::mt19937(seed++), c.candidates, c.format, true};
    std::string text = generator.election(1200, 50, false);
    // Replace a ballot line near the end of the section.
    size_t at = text.rfind("\n1 ", text.rfind("E closing") - 40);
    const size_t lineEnd = text.find('\n', at + 1);
    text = text.substr(0, at + 1) + c.line + text.substr(lineEnd);
    EXPECT_NE(expectEveryWayAlike(text).error, "");
  }
  SCOPED_TRACE("the file ends early");
  Generator generator{std::mt19937(7), 6, 2, true};
  std::string text = generator.election(1000, 40, false);
  text.replace(text.find("N 1000"), 6, "N 1009");
  EXPECT_NE(expectEveryWayAlike(text).error, "");
}

// Notices first met in a late chunk, and sections that end inside a chunk
// because the file holds more ballot lines than "N" promises.
TEST(BallotSection, LateNoticesAndSectionsThatEndInsideAChunk) {
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    Generator generator{std::mt19937(20 + format), 8, format, false};
    std::string text = "C 8 N 1000 F " + std::to_string(format) + "\nB\n" + generator.section(500, 30);
    generator.oddities = true;
    text += generator.section(500, 30);
    const Outcome expected = expectEveryWayAlike(text);
    ASSERT_TRUE(expected.election);
    EXPECT_GT(expected.election->notices.leadingNumbers.firstLine, 500u);
    if (format == 2) {
      EXPECT_GT(expected.election->notices.strayCharacters.firstLine, 500u);
    }

    text.replace(text.find("N 1000"), 6, "N 900");
    expectEveryWayAlike(text);
  }
}

TEST(BallotSection, TooManyOrdersForTheMemoryFailAtTheSameBallot) {
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    Generator generator{std::mt19937(11 + format), 8, format, true};
    const std::string text = generator.election(1500, 300, false);
    ReaderLimits limits;
    limits.maxTypeBytes = 150 * (8 * 2 * 4 + 48);  // room for 150 types of 8 candidates
    EXPECT_NE(expectEveryWayAlike(text, limits).error, "");
  }
}

TEST(BallotSection, FormatOneBallotsNeedNotFollowLines) {
  // Ballots over several lines and several on one line: a chunk may start
  // inside a ballot, where its own parse goes wrong but reads on.
  std::string text = "C 3 N 60 F 1\nB\n";
  for (int b = 0; b < 20; ++b) text += "1 1 2\n\n3\n1 3 2 -1 1 1 1 1\n";
  const std::string twoLines = "C 3 N 40 F 1\nB\n" + [] {
    std::string ballots;
    for (int b = 0; b < 40; ++b) ballots += b % 3 == 0 ? "1 2 1\n3\n" : "1 1 2\n3\n";
    return ballots;
  }();
  for (unsigned threads = 2; threads <= 12; ++threads) {
    SCOPED_TRACE(threads);
    expectSame(readText(text, byCharacter()), readText(text, inChunks(threads)));
    expectSame(readText(twoLines, byCharacter()), readText(twoLines, inChunks(threads)));
  }
  expectEveryWayAlike(text + "M 2\n");
  const Election e = electionFromText(text, inChunks(4));
  EXPECT_EQ(e.ballotTypes, (std::vector<uint32_t>{1, 2, 3, 3, 2, u, 1, 1, 1}));
  EXPECT_EQ(e.ballotTypeWeights, (std::vector<uint32_t>{20, 20, 20}));
}

// However format-1 ballots fall on lines, the line reading looks at each
// byte of the section a few times at most: a ballot that ends inside its
// line must not make the rest of the line be looked at again.
TEST(BallotSection, EveryLayoutOfFormatOneIsReadInLinearWork) {
  struct Layout {
    const char* what;
    const char* between;    // after each ballot
    const char* inside;     // between its numbers
    uint32_t perLine;       // ballots a line, where `between` is a blank
  };
  const Layout layouts[] = {
      {"one a line", "\n", " ", 0},
      {"all on one line", " ", " ", 0},
      {"each over two lines", "\n", "\n", 0},
      {"three a line, the third broken", " ", " ", 3},
      {"one number a line, CR LF", "\r\n", "\r\n", 0},
      {"blank lines between", "\n\n \n", "\t", 0},
  };
  constexpr uint32_t ballots = 3000;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    std::mt19937 random(5);
    std::string text = "C 5 N " + std::to_string(ballots) + " M 2 F 1\nB\n";
    for (uint32_t b = 0; b < ballots; ++b) {
      text += "1";
      for (uint32_t c = 0; c < 5; ++c) {
        const bool breakInside = layout.perLine != 0 && b % layout.perLine == layout.perLine - 1 && c == 2;
        text += breakInside ? "\n" : c == 0 ? " " : layout.inside;
        text += std::to_string(random() % 4);
      }
      text += layout.between;
    }
    const Outcome expected = readText(text, byCharacter());
    ASSERT_TRUE(expected.election) << expected.error;
    std::vector<std::pair<std::string, ReaderLimits>> ways = {{"one thread", oneThread()},
                                                              {"4 chunks", inChunks(4)}};
    for (auto& [what, limits] : ways) {
      SCOPED_TRACE(what);
      uint64_t scanned = 0;
      limits.scannedBytes = &scanned;
      expectSame(expected, readText(text, limits));
      EXPECT_LE(scanned, 4 * text.size());
      scanned = 0;
      expectSame(expected, readStreamed(text, limits));
      EXPECT_LE(scanned, 4 * text.size());
      scanned = 0;
      expectSame(expected, readRanges(text, limits));
      EXPECT_LE(scanned, 4 * text.size());
    }
  }
}

TEST(BallotSection, LinesLongerThanTheStreamsBufferAndTheLastLineWithoutBreak) {
  const std::string spaces(200000, ' ');
  const std::string text = "C 30 N 3 F 2\nB\n1 2" + spaces + "7 1\n1 " + spaces + "30\n1 4 5";
  expectEveryWayAlike(text);
  const Election e = electionFromText(text);
  ASSERT_EQ(e.ballotTypeCount, 3u);
  EXPECT_EQ(e.ballotType(0)[1], 1u);
  EXPECT_EQ(e.ballotType(0)[6], 2u);
  EXPECT_EQ(e.ballotType(0)[0], 3u);
  EXPECT_EQ(e.ballotType(2)[4], 2u);
}

// The digest sees every byte of the file once, in order, whether the file is
// read in blocks or mapped and read in chunks.
TEST(BallotSection, TheObserverSeesTheWholeFileInOrder) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("panel-section-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  for (uint32_t ballots : {2000u, 120000u}) {  // below and above the size that is mapped
    SCOPED_TRACE(ballots);
    Generator generator{std::mt19937(ballots), 20, 2, true};
    const std::string text = generator.election(ballots, 500, true);
    const std::filesystem::path path = folder / "data.txt";
    std::ofstream(path, std::ios::binary) << text;
    std::string seen;
    Election election;
    ReaderLimits limits = inChunks(4);
    limits.chunkBytes = 64 << 10;
    readElectionFile(path.string(), election, limits, [&](std::string_view bytes) { seen += bytes; });
    EXPECT_TRUE(seen == text);
    Outcome read;
    read.election = std::move(election);
    Outcome expected = readText(text, byCharacter());
    expected.election->fileName = path.string();
    expectSame(expected, read);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
