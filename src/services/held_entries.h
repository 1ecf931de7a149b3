#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace relay::us_container::detail {

using HeldServices = std::unordered_multimap<std::string, LoadedService>;
/// Entries taken out of the held services as they were: each node keeps its name and its
/// service, and nothing is copied.
using TakenServices = std::vector<HeldServices::node_type>;

/// Whether `name` is a service id filter as the load-all writes it: "(service.id=" digits ")".
/// Service ids are never reused, so once such a name holds nothing it can never match again.
bool isServiceIdName(const std::string& name);

/// Takes out of `held` every entry whose service is no longer registered, logging each, and
/// forgets each service id name left holding nothing. The caller gives the taken entries back.
TakenServices takeUnregistered(HeldServices& held, std::set<std::string>& names);

/// Forgets each service id name of `loaded`, names that were remembered before they were loaded
/// again, that holds nothing now; logs each.
void forgetIdNamesHoldingNothing(const HeldServices& held, std::set<std::string>& names,
                                 const std::vector<std::string>& loaded);

/// Gives the taken service objects back, one by one, and empties `taken`, keeping its capacity;
/// a failed release is logged and passed over.
void giveBack(TakenServices& taken);

} // namespace relay::us_container::detail
