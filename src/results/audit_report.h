// The audit report: one self-contained HTML page of a count's result that an
// observer can read, print and check: the data file and its digest, the
// program and its options, the result in words, the reasons and the tables
// that support it, the picture, and the digests of the other files the run
// wrote. Built from the JSON result, so it shows what the JSON holds.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

struct AuditPage {
  std::string options;  // the command line's options, as they bear on the result
  std::string picture;  // an <svg> element; empty: a placeholder the page fills in
  std::string date;     // empty: the report carries no date
};

// The page's bytes depend on `result`, `page` and nothing else; the run time
// and the number of threads, which differ from run to run, are left out.
std::string auditReportHtml(const nlohmann::ordered_json& result, const AuditPage& page);

// Where a page without its picture has it put in.
inline constexpr const char* picturePlaceholder = "<!--picture-->";

// The date of SOURCE_DATE_EPOCH (seconds since 1970, UTC) as "2026-12-21
// 18:03:00 UTC"; nullopt when it is not set; throws ReportError when it is
// not a number of seconds.
std::optional<std::string> sourceDate(const char* epoch);

// Text from the data file, safe inside HTML text and attribute values.
std::string htmlEscaped(const std::string& text);
