#pragma once

#include <string>

/// The symbolic name of this bundle as its own context tells it, found without being handed the
/// context; "" while the bundle is not started.
std::string ownBundleName();
