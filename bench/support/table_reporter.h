#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace relay::bench {

/// Collects the median of every benchmark (or its one run, without repetitions), shows progress
/// on `progress`, and prints one table pairing each container run with its bare run.
class TableReporter final : public benchmark::BenchmarkReporter {
public:
  explicit TableReporter(std::ostream& progress) : m_progress(progress) {}

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;

  /// Operation, size, container time, bare time, their ratio, the time per item of the container,
  /// of the bare calls and of the container's own work (the difference), and how each of these
  /// grew from the operation's smallest size.
  void printTable(std::ostream& out, const std::vector<std::string>& operations) const;

  /// The table's rows as a JSON array of objects with the members operation, size (text),
  /// container, bare, ratio, per_item and own_per_item; times in seconds, null where not measured.
  void writeJson(std::ostream& out, const std::vector<std::string>& operations) const;

  /// Number of runs that reported an error.
  std::size_t errors() const { return m_errors; }

private:
  /// One row of the table, its figures in seconds; NaN where not measured.
  struct Line {
    std::string operation;
    std::string size;
    double container = 0;
    double bare = 0;
    double ratio = 0;
    double perItem = 0;
    double barePerItem = 0;
    double ownPerItem = 0;
    double growth = 0;
    double bareGrowth = 0;
    double ownGrowth = 0;
  };
  std::vector<Line> lines(const std::vector<std::string>& operations) const;

  struct Figures {
    double seconds = std::numeric_limits<double>::quiet_NaN(); // not measured
    double items = 0;
  };
  struct Row {
    Figures container;
    Figures bare;
  };
  /// By operation, then by size text in order of the first argument.
  std::map<std::string, std::map<std::pair<long long, std::string>, Row>> m_rows;
  std::ostream& m_progress;
  std::size_t m_errors = 0;
};

} // namespace relay::bench
