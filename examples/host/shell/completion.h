#pragma once

#include "shell/session.h"

#include <string>
#include <vector>

namespace example_host::shell {

/// What may complete the word after `before` (the line up to that word): a command's name first,
/// then what the command's table row says its arguments are (bundle ids and names, files of the
/// bundle directory, service interfaces and held names, command names).
std::vector<std::string> completionsAfter(const Session& session, const std::string& before);

} // namespace example_host::shell
