#include <test_interfaces/lc_cycle_peer.h>

namespace {
using Activator = lc::CycleActivator<lc::CycleB, lc::CycleA>;
}

CPPMICROSERVICES_EXPORT_BUNDLE_ACTIVATOR(Activator)
