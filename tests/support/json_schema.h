#pragma once

#include <gtest/gtest.h>

#include <string>

namespace relay::test {

/// Whether `document` is valid against the package's schema `schemaName`
/// (schema/<schemaName>.schema.json), as python3-jsonschema judges it; a failure carries each
/// error and the document.
::testing::AssertionResult matchesSchema(const std::string& document, const std::string& schemaName);

} // namespace relay::test
