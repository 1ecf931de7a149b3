#include <test_interfaces/lc_cycle_peer.h>

namespace {
using Activator = lc::CycleActivator<lc::CycleA, lc::CycleB>;
}

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
