#pragma once

#include <functional>

namespace korval {

// Calls handler from the event loop when the session asks the program to end
// (SIGTERM at a desktop logout, SIGINT from a terminal, SIGHUP when the
// terminal goes, unless started with it ignored), so the program ends by its
// usual way out. Should the loop not come for the request within seconds
// (something blocks it), the signal ends the program as if unhandled.
// Install once, after the application object exists.
void OnTerminationRequest(std::function<void()> handler);

} // namespace korval
