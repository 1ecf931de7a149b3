#include "support/table_reporter.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace relay::bench {

namespace {

std::string duration(double seconds) {
  if (seconds < 0) {
    return "-";
  }
  const char* unit = "s";
  double value = seconds;
  if (seconds < 1e-6) {
    unit = "ns";
    value = seconds * 1e9;
  } else if (seconds < 1e-3) {
    unit = "us";
    value = seconds * 1e6;
  } else if (seconds < 1) {
    unit = "ms";
    value = seconds * 1e3;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, unit);
  return text;
}

std::string number(double value, int precision) {
  if (value < 0) {
    return "-";
  }
  std::ostringstream text;
  text << std::fixed << std::setprecision(precision) << value;
  return text.str();
}

double perItem(const double seconds, const double items) {
  return seconds < 0 || items <= 0 ? -1 : seconds / items;
}

} // namespace

bool TableReporter::ReportContext(const Context& context) {
  m_progress << "Running on " << context.cpu_info.num_cpus << " cores; progress (medians):" << std::endl;
  return true;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const auto& run : runs) {
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.error_occurred) {
      ++m_errors;
      m_progress << "  " << run.benchmark_name() << ": ERROR " << run.error_message << std::endl;
      continue;
    }
    if (!single && !median) {
      continue;
    }
    const auto& name = run.run_name.function_name;
    const auto slash = name.rfind('/');
    const std::string operation = name.substr(0, slash);
    const std::string side = slash == std::string::npos ? "container" : name.substr(slash + 1);

    Figures figures;
    figures.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const auto items = run.counters.find("items");
    figures.items = items != run.counters.end() ? static_cast<double>(items->second) : 1;

    const std::string& size = run.run_name.args;
    const long long first = size.empty() ? 0 : std::stoll(size.substr(0, size.find('/')));
    auto& row = m_rows[operation][{first, size}];
    (side == "bare" ? row.bare : row.container) = figures;
    m_progress << "  " << operation << " [" << side << "] " << size << ": " << duration(figures.seconds)
               << std::endl;
  }
}

void TableReporter::printTable(std::ostream& out, const std::vector<std::string>& operations) const {
  const std::vector<std::string> header{"operation", "size",     "container", "bare calls",
                                        "ratio",     "per item", "bare/item", "growth"};
  std::vector<std::vector<std::string>> lines{header};
  for (const auto& operation : operations) {
    const auto found = m_rows.find(operation);
    if (found == m_rows.end()) {
      continue;
    }
    const Row* smallest = nullptr;
    for (const auto& [size, row] : found->second) {
      if (smallest == nullptr) {
        smallest = &row;
      }
      const double item = perItem(row.container.seconds, row.container.items);
      const double bareItem = perItem(row.bare.seconds, row.bare.items);
      const double firstItem = perItem(smallest->container.seconds, smallest->container.items);
      const double firstBareItem = perItem(smallest->bare.seconds, smallest->bare.items);
      const double ratio =
          row.container.seconds < 0 || row.bare.seconds <= 0 ? -1 : row.container.seconds / row.bare.seconds;
      std::string growth = item < 0 || firstItem <= 0 ? "-" : number(item / firstItem, 2);
      if (bareItem >= 0 && firstBareItem > 0) {
        growth += " / " + number(bareItem / firstBareItem, 2);
      }
      lines.push_back({operation, size.second, duration(row.container.seconds), duration(row.bare.seconds),
                       number(ratio, 2), duration(item), duration(bareItem), growth});
    }
  }

  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& line : lines) {
    for (std::size_t column = 0; column < line.size(); ++column) {
      widths[column] = std::max(widths[column], line[column].size());
    }
  }
  const auto rule = [&] {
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

} // namespace relay::bench
