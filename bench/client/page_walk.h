// What the client benchmarks share: the page they execute, the fields they read from each record (the ten
// a sync script reads), and the reporter they print their ratios with.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

inline constexpr char kPageQuery[] = "SELECT * FROM Customer STARTPOSITION 1 MAXRESULTS 1000";
inline constexpr const char* kFields[] = {"Id",
                                          "SyncToken",
                                          "DisplayName",
                                          "GivenName",
                                          "FamilyName",
                                          "CompanyName",
                                          "Balance",
                                          "Active",
                                          "PrimaryEmailAddr::Address",
                                          "BillAddr::City"};

// Keeps each run's mean real time, so that the program can print the ratios between runs at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};
