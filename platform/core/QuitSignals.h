#pragma once

#include <functional>

namespace korval {

// Calls handler from the event loop when the session asks the program to end
// (SIGTERM at a desktop logout, SIGINT from a terminal), so the program ends
// by its usual way out. Install once, after the application object exists.
void OnTerminationRequest(std::function<void()> handler);

} // namespace korval
