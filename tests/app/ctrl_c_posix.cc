/*
 * Raises SIGINT in the calling thread; its handler runs before raise returns.
 */
#include "app/ctrl_c.h"

#include <csignal>

namespace cimport::app {

void RaiseCtrlC() { std::raise(SIGINT); }

}  // namespace cimport::app
