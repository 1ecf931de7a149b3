/*
 * Checks a JSON document against a named schema by running a Python script as a child process. The
 * document reaches the child in one temporary file and its messages come back in another, and an
 * exit status of 0 is what counts as valid. Small owning classes remove the files and release the
 * spawn actions on every way out.
 */
#include "support/json_schema.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace relay::test {

namespace {

// A file of its own in the temporary directory, removed with this object.
class TemporaryFile {
public:
  TemporaryFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "relay-json-XXXXXX").string();
    // mkstemp creates the file and writes the chosen name over the X's in the pattern, so the name
    // is taken from the start. Only the path is needed later, and the descriptor is closed.
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
      throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
    }
    ::close(descriptor);
    m_path = pattern;
  }
  ~TemporaryFile() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// Pairs the init and destroy calls of the spawn actions. It cannot be copied, since two objects
// would then destroy the same actions.
class SpawnActions {
public:
  SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  posix_spawn_file_actions_t* get() { return &m_actions; }

private:
  posix_spawn_file_actions_t m_actions{};
};

} // namespace

::testing::AssertionResult matchesSchema(const std::string& document, const std::string& schemaName) {
  const TemporaryFile input;
  const TemporaryFile output;
  // The unnamed stream is flushed and closed at the end of this statement, so the child finds the
  // whole document.
  std::ofstream(input.path()) << document;

  const std::string schema = std::string(RELAY_TEST_SCHEMA_DIR) + "/" + schemaName + ".schema.json";
  std::vector<std::string> arguments{RELAY_TEST_PYTHON, RELAY_TEST_VALIDATE_JSON, schema, input.path()};
  // These pointers lead into the strings of arguments, which must stay unchanged until the child
  // is spawned. The null pointer at the end marks the end of the list.
  std::vector<char*> argv;
  for (auto& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  // No shell: the validator's output goes to a file, its input is named directly.
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, output.path().c_str(), O_WRONLY | O_TRUNC,
                                     0);
  ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  // posix_spawn returns the error number instead of setting errno, so strerror gets the result. It
  // takes the program as a path and does not search PATH.
  const int spawned = ::posix_spawn(&child, argv.front(), actions.get(), nullptr, argv.data(), environ);
  if (spawned != 0) {
    return ::testing::AssertionFailure()
           << "cannot run " << arguments.front() << ": " << std::strerror(spawned);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so it is then repeated.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Read only after the wait, when the child has written all its messages.
  std::ifstream result(output.path());
  const std::string errors((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  // The exit status has a meaning only for a child that exited normally. One killed by a signal
  // counts as a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not valid against " << schema << ":\n"
                                       << errors << "\n"
                                       << document;
}

} // namespace relay::test
