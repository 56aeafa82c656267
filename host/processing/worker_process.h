#pragma once
// The host starts the same worker client as tarnwick-cli (worker/worker_process.h).
#include "worker/worker_process.h"

namespace tarnwick::host {

using worker::workerExecutable;

}  // namespace tarnwick::host
