#pragma once

#include <cppmicroservices/Bundle.h>

namespace relay::us_container::detail {

/// Starts `bundle`, unless this thread is inside the container's own start or stop of that
/// bundle: the framework would then wait for that start or stop, which cannot end while this
/// thread waits, so the request is refused with one record instead. Returns whether it started.
bool startOnThisThread(cppmicroservices::Bundle& bundle);

/// The same for stopping `bundle`. Returns whether `Stop` was called; what it throws passes on.
bool stopOnThisThread(cppmicroservices::Bundle& bundle);

} // namespace relay::us_container::detail
