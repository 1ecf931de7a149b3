#pragma once

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace relay::fuzz {

/// Turns fuzzer JSON into framework values of every kind that properties and manifests carry.
///
/// Plain JSON maps as the manifest reader maps it: strings to std::string, true/false to bool,
/// integers to int (long when larger), other numbers to double, arrays to std::vector<Any>,
/// objects to case-insensitive AnyMaps, null to an empty Any. An object {"$": kind, "v": value}
/// asks for another kind: "long", "unsigned", "ulong", "float", "ldouble", "char", "schar",
/// "strings" (std::vector<std::string>), "list" (std::list<std::string>), "set"
/// (std::set<std::string>), "map" (std::map<std::string, Any>), "ordered" and "unordered"
/// (AnyMaps of those types). Values nested deeper than `maxDepth` become their JSON text.
cppmicroservices::Any toAny(const nlohmann::json& value, std::size_t maxDepth = 64);

/// A filter table from a JSON object: each member is [expected, required], or a bare expected
/// value (not required); values that are not strings stand for their JSON text.
relay::us_container::FilterTable toFilterTable(const nlohmann::json& value);

/// Parses `data` as JSON without throwing; a discarded value when it is not JSON.
nlohmann::json parseOrDiscard(const std::string& data);

} // namespace relay::fuzz
