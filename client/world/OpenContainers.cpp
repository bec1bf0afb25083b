/*
 * One ordered map from id to container pointer, created on first use, backs lookup, replacement
 * and removal.
 */
#include <client/world/Container.h>
#include <client/world/OpenContainers.h>
#include <map>

namespace {

std::map<int, ContainerPtr>& containers()
{
    static std::map<int, ContainerPtr> open;
    return open;
}

} // namespace

ContainerPtr openContainers::get(int id)
{
    // Uses find because operator[] would add a null entry for an unknown id.
    const auto it = containers().find(id);
    return it != containers().end() ? it->second : nullptr;
}

void openContainers::set(int id, const ContainerPtr& container)
{
    if (container)
        containers()[id] = container;
    else
        containers().erase(id);
}

void openContainers::clear()
{
    containers().clear();
}
