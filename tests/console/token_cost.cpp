// Counts the instructions of the console's token comparison, by running itself under callgrind:
// run plainly with the path of valgrind, it runs the comparisons again under callgrind, one dump per
// comparison, reads the counts and checks them; it exits 77 (skipped) without valgrind.
// A token_cost built with a sanitizer is given no valgrind, which cannot run it.
//
//   token_cost VALGRIND OUTPUT_DIR    the check
//   token_cost --compare              the comparisons, under callgrind
#include "console/token.h"

#include <valgrind/callgrind.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

namespace {

using relay::us_container::console::sameSecret;

struct Comparison {
  std::string name;
  std::string given;
  std::string secret;
};

// A token as makeToken writes one, and a host's own shorter one.
const std::string secret64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string secret20 = "host-own-token-20chr";

std::string differingAt(std::string text, std::size_t at) {
  text[at] = text[at] == 'x' ? 'y' : 'x';
  return text;
}

// Givens whose lengths are all hashed in the same number of SHA-256 blocks (56 to 119 bytes: two),
// shorter, equal to and longer than the 64-byte secret, differing first at its start, middle, end.
std::vector<Comparison> sameBlocks() {
  return {
      {"equal", secret64, secret64},
      {"differs at 0", differingAt(secret64, 0), secret64},
      {"differs at 1", differingAt(secret64, 1), secret64},
      {"differs at 32", differingAt(secret64, 32), secret64},
      {"differs at 63", differingAt(secret64, 63), secret64},
      {"shorter by one", secret64.substr(0, 63), secret64},
      {"shorter, 56", secret64.substr(0, 56), secret64},
      {"longer by one", secret64 + "0", secret64},
      {"longer, 119", secret64 + std::string(55, '0'), secret64},
      {"longer, differs at 0", differingAt(secret64 + "00", 0), secret64},
  };
}

// Givens of every kind of length, each compared with both secrets: whether it is shorter, equal
// or longer than one secret or the other, the two costs differ by the same amount.
std::vector<std::string> givens() {
  return {"",
          "h",
          secret20.substr(0, 19),
          secret20,
          differingAt(secret20, 0),
          secret20 + "x",
          secret64.substr(0, 20),
          secret64,
          differingAt(secret64, 63),
          secret64 + "0",
          std::string(200, 'a'),
          std::string(1000, 'h')};
}

std::vector<Comparison> comparisons() {
  auto all = sameBlocks();
  const auto texts = givens();
  for (std::size_t index = 0; index < texts.size(); ++index) {
    all.push_back({"given " + std::to_string(index) + " to 64", texts[index], secret64});
    all.push_back({"given " + std::to_string(index) + " to 20", texts[index], secret20});
  }
  return all;
}

// Each comparison alone between a zeroing of the counts and a dump of them, so that every
// instruction it takes is counted, those of functions it calls or jumps to included.
int compare() {
  bool anyWrong = false;
  // Once before counting, so that the digest's first-use set-up is not counted.
  anyWrong |= !sameSecret(secret64, secret64);
  for (const auto& comparison : comparisons()) {
    const std::string_view given = comparison.given;
    const std::string_view secret = comparison.secret;
    CALLGRIND_ZERO_STATS;
    const bool same = sameSecret(given, secret);
    CALLGRIND_DUMP_STATS_AT(comparison.name.c_str());
    anyWrong |= same != (given == secret);
  }
  return anyWrong ? 1 : 0;
}

// The instructions of each dump, by the name it was made at.
std::map<std::string, long long> countsIn(const std::filesystem::path& directory) {
  std::map<std::string, long long> counts;
  const std::regex trigger(R"(^desc: Trigger: Client Request: (.*)$)");
  const std::regex total(R"(^summary: (\d+))");
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::ifstream file(entry.path());
    std::string line;
    std::string name;
    long long instructions = -1;
    std::smatch match;
    while (std::getline(file, line)) {
      if (std::regex_match(line, match, trigger)) {
        name = match[1];
      } else if (std::regex_search(line, match, total)) {
        instructions = std::stoll(match[1]);
      }
    }
    if (!name.empty() && instructions >= 0) {
      counts[name] = instructions;
    }
  }
  return counts;
}

// How many instructions the counts for givens of different lengths may differ by: the copy of a
// partial last block into the digest's buffer takes a few more or fewer with the bytes left over.
// Givens of one length cost exactly the same.
constexpr long long lengthSlack = 64;

int check(const std::string& valgrind, const std::filesystem::path& output, const std::string& self) {
  std::filesystem::remove_all(output);
  std::filesystem::create_directories(output);
  const std::string command = valgrind + " --tool=callgrind --dump-instr=no" +
                              " --callgrind-out-file=" + (output / "callgrind.out").string() + " " + self +
                              " --compare >" + (output / "valgrind.log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::cerr << "callgrind run failed (" << status << "): see " << (output / "valgrind.log") << "\n";
    return 1;
  }
  const auto counts = countsIn(output);
  bool failed = false;
  const auto countOf = [&](const std::string& name) {
    const auto found = counts.find(name);
    if (found == counts.end() || found->second <= 0) {
      std::cerr << "no count for \"" << name << "\"\n";
      failed = true;
      return 0LL;
    }
    return found->second;
  };

  const long long reference = countOf("equal");
  std::cout << "Instructions of one comparison with the 64-byte secret (given 56 to 119 bytes):\n";
  for (const auto& comparison : sameBlocks()) {
    const long long count = countOf(comparison.name);
    std::cout << "  " << comparison.name << ": " << count << "\n";
    const bool sameLength = comparison.given.size() == comparison.secret.size();
    if (std::llabs(count - reference) > (sameLength ? 0 : lengthSlack)) {
      std::cerr << "\"" << comparison.name << "\" took " << count << " instructions, \"equal\" " << reference
                << "\n";
      failed = true;
    }
  }

  std::cout << "Instructions with the 64-byte secret less those with the 20-byte one, by given:\n";
  const auto texts = givens();
  long long firstDifference = 0;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const std::string prefix = "given " + std::to_string(index);
    const long long difference = countOf(prefix + " to 64") - countOf(prefix + " to 20");
    std::cout << "  " << texts[index].size() << " bytes: " << difference << "\n";
    if (index == 0) {
      firstDifference = difference;
    } else if (difference != firstDifference) {
      std::cerr << "given " << texts[index].size() << " bytes, the secrets' costs differ by " << difference
                << ", given none by " << firstDifference << "\n";
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() == 2 && args[1] == "--compare") {
    return compare();
  }
  if (args.size() != 3) {
    std::cerr << "usage: token_cost VALGRIND OUTPUT_DIR | token_cost --compare\n";
    return 2;
  }
  if (args[1].empty() || args[1].find("NOTFOUND") != std::string::npos) {
    std::cout << "no valgrind to run under (not installed, or a sanitized build): skipped\n";
    return 77;
  }
  return check(args[1], args[2], std::filesystem::canonical("/proc/self/exe").string());
}
