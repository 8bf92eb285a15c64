// Names the calling thread, as tools that list a process's threads show it.
#pragma once

namespace zk::platform {

// At most 15 characters are kept.
void name_this_thread(const char* name);

}  // namespace zk::platform
