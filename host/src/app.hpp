#pragma once

namespace tolvanex {

// The host's entry: builds the application, runs it and gives the process's exit status.
int run();

}  // namespace tolvanex
