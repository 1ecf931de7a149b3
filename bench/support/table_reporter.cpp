/*
 * Compares the time of container calls with that of the same work done by bare calls. ReportRuns,
 * called by the benchmark library as results come in, files one figure per operation, size and
 * side in m_rows and writes progress. Later lines() derives ratios, per-item times and growth from
 * that map, and printTable and writeJson only format what it returns, so both belong after the
 * benchmarks have run. A figure that was not measured travels through these steps as NaN and ends
 * as "-" in the table or null in the JSON.
 */
#include "support/table_reporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace relay::bench {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

std::string duration(double seconds) {
  if (std::isnan(seconds)) {
    return "-";
  }
  // The unit is chosen by the absolute value because the container's own time, a difference, can
  // be negative: -0.0000025 s gives the magnitude 2.5e-6, falls in the "us" range and prints as
  // "-2.50 us".
  const double magnitude = std::fabs(seconds);
  const char* unit = "s";
  double value = magnitude;
  if (magnitude < 1e-6) {
    unit = "ns";
    value = magnitude * 1e9;
  } else if (magnitude < 1e-3) {
    unit = "us";
    value = magnitude * 1e6;
  } else if (magnitude < 1) {
    unit = "ms";
    value = magnitude * 1e3;
  }
  char text[32];
  // Fewer decimals as the value grows keep about three digits: 2.50, 25.0, 250.
  std::snprintf(text, sizeof text,
                value < 10    ? "%s%.2f %s"
                : value < 100 ? "%s%.1f %s"
                              : "%s%.0f %s",
                seconds < 0 ? "-" : "", value, unit);
  return text;
}

std::string number(double value) {
  if (std::isnan(value)) {
    return "-";
  }
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << value;
  return text.str();
}

// An item count of zero, as in a Figures never filled in, gives NaN instead of a division by zero.
double perItem(const double seconds, const double items) {
  return items > 0 ? seconds / items : kNone;
}

/// `value` over `base`; undefined unless both are positive.
double growth(const double value, const double base) {
  // A NaN operand fails the comparison too, so a missing figure also ends in kNone.
  return value > 0 && base > 0 ? value / base : kNone;
}

} // namespace

bool TableReporter::ReportContext(const Context& context) {
  m_progress << "Running on " << context.cpu_info.num_cpus << " cores; progress (medians):" << std::endl;
  // Returning false here would make the library skip the benchmarks.
  return true;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const auto& run : runs) {
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // Errors are handled before the filter below, so a failed repetition is counted even though a
    // repetition's own time would not be stored.
    if (run.error_occurred) {
      ++m_errors;
      m_progress << "  " << run.benchmark_name() << ": ERROR " << run.error_message << std::endl;
      continue;
    }
    if (!single && !median) {
      continue;
    }
    const auto& name = run.run_name.function_name;
    // The last slash separates the side: "find/all/bare" is operation "find/all", side "bare".
    // Without a slash the whole name is the operation and the run counts as the container's.
    const auto slash = name.rfind('/');
    const std::string operation = name.substr(0, slash);
    const std::string side = slash == std::string::npos ? "container" : name.substr(slash + 1);

    Figures figures;
    // The adjusted time is per iteration in the run's own unit, and the multiplier is units per
    // second: 2.5 ms / 1000 = 0.0025 s.
    figures.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const auto items = run.counters.find("items");
    // Without an "items" counter the run counts as one item, so its time per item equals its whole
    // time.
    figures.items = items != run.counters.end() ? static_cast<double>(items->second) : 1;

    const std::string& size = run.run_name.args;
    // The number leads the key so that 200 sorts before 1000, which text order would reverse.
    // Non-empty arguments must begin with a number, as std::stoll throws otherwise.
    const long long first = size.empty() ? 0 : std::stoll(size.substr(0, size.find('/')));
    // The first side to arrive creates the row; the other stays NaN until its run is reported.
    auto& row = m_rows[operation][{first, size}];
    (side == "bare" ? row.bare : row.container) = figures;
    m_progress << "  " << operation << " [" << side << "] " << size << ": " << duration(figures.seconds)
               << std::endl;
  }
}

std::vector<TableReporter::Line> TableReporter::lines(const std::vector<std::string>& operations) const {
  std::vector<Line> result;
  for (const auto& operation : operations) {
    const auto found = m_rows.find(operation);
    if (found == m_rows.end()) {
      // An operation with nothing stored, for instance one excluded by a benchmark filter, gets no
      // row.
      continue;
    }
    const Row* smallest = nullptr;
    for (const auto& [size, row] : found->second) {
      // The map is ordered by first argument, so the first row visited is the base for growth.
      if (smallest == nullptr) {
        smallest = &row;
      }
      // Both sides are taken to handle the same number of items: 3 us against 2 us over 10 items
      // leaves 0.1 us of own work per item.
      const auto own = [](const Row& of) {
        return perItem(of.container.seconds - of.bare.seconds, of.container.items);
      };
      Line line;
      line.operation = operation;
      line.size = size.second;
      line.container = row.container.seconds;
      line.bare = row.bare.seconds;
      line.ratio = row.container.seconds / row.bare.seconds;
      line.perItem = perItem(row.container.seconds, row.container.items);
      line.barePerItem = perItem(row.bare.seconds, row.bare.items);
      line.ownPerItem = own(row);
      // With 2 us per item at the smallest size and 3 us here, growth is 1.50; the smallest row
      // compares with itself.
      line.growth = growth(line.perItem, perItem(smallest->container.seconds, smallest->container.items));
      line.bareGrowth = growth(line.barePerItem, perItem(smallest->bare.seconds, smallest->bare.items));
      line.ownGrowth = growth(line.ownPerItem, own(*smallest));
      result.push_back(line);
    }
  }
  return result;
}

void TableReporter::printTable(std::ostream& out, const std::vector<std::string>& operations) const {
  const std::vector<std::string> header{"operation", "size",      "container", "bare calls",        "ratio",
                                        "per item",  "bare/item", "own/item",  "growth c / b / own"};
  std::vector<std::vector<std::string>> lines{header};
  for (const auto& line : this->lines(operations)) {
    std::string grown = number(line.growth);
    if (!std::isnan(line.barePerItem)) {
      grown += " / " + number(line.bareGrowth) + " / " + number(line.ownGrowth);
    }
    lines.push_back({line.operation, line.size, duration(line.container), duration(line.bare),
                     number(line.ratio), duration(line.perItem), duration(line.barePerItem),
                     duration(line.ownPerItem), grown});
  }

  // The header is among the lines measured, so a column is never narrower than its title.
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& line : lines) {
    for (std::size_t column = 0; column < line.size(); ++column) {
      widths[column] = std::max(widths[column], line[column].size());
    }
  }
  const auto rule = [&] {
    // The two extra dashes cover the spaces around a cell.
    for (std::size_t column = 0; column < widths.size(); ++column) {
      out << (column == 0 ? "|" : "") << std::string(widths[column] + 2, '-') << "|";
    }
    out << "\n";
  };
  for (std::size_t index = 0; index < lines.size(); ++index) {
    for (std::size_t column = 0; column < widths.size(); ++column) {
      out << (column == 0 ? "| " : " ") << (column < 2 ? std::left : std::right)
          << std::setw(static_cast<int>(widths[column])) << lines[index][column] << " |";
    }
    out << "\n";
    if (index == 0) {
      rule();
    }
  }
}

void TableReporter::writeJson(std::ostream& out, const std::vector<std::string>& operations) const {
  // JSON has no NaN or infinity; the latter can arise in the ratio when the bare time is zero.
  const auto value = [](double figure) {
    return std::isnan(figure) || std::isinf(figure) ? nlohmann::ordered_json() : nlohmann::ordered_json(figure);
  };
  auto rows = nlohmann::ordered_json::array();
  for (const auto& line : lines(operations)) {
    rows.push_back({{"operation", line.operation},
                    {"size", line.size},
                    {"container", value(line.container)},
                    {"bare", value(line.bare)},
                    {"ratio", value(line.ratio)},
                    {"per_item", value(line.perItem)},
                    {"own_per_item", value(line.ownPerItem)}});
  }
  out << rows.dump(2) << "\n";
}

} // namespace relay::bench
