#pragma once

#include <relay/us_container/inspection.h>

#include <string>

namespace relay::us_container::testing {

/// The snapshot's JSON as a tree of nlohmann values makes it, member by member, with the rules of
/// every JSON output applied to the whole tree: what the streaming writer must agree with.
std::string treeJson(const Snapshot& snapshot, int indent);

} // namespace relay::us_container::testing
