#pragma once

// Stand-in for g_game's open containers until the session keeps them: the containers open under their
// server ids, as a thing in a container slot asks for its parent. Logic thread only.
#include <client/declarations.h>

namespace openContainers {

// Null when nothing is open under the id.
ContainerPtr get(int id);
// A null container closes the id.
void set(int id, const ContainerPtr& container);
void clear();

} // namespace openContainers
