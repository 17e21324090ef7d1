// Running work on the GTK main thread, where every GTK and WebKit call must happen.
#pragma once

#include <functional>

namespace tavrin::shell {

// Queues `task` to run on the main loop, after the work already queued. Safe from any
// thread; never runs `task` synchronously.
void post_to_main(std::function<void()> task);

}  // namespace tavrin::shell
