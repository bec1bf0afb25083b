/*
 * Ties text keys to the atomic flags that native code reads as fields. The constructor fills the
 * map once with pointers to this object's own members; reads, writes and descriptions then all go
 * through one checked lookup.
 */
#include <framework/core/Extras.h>

#include <framework/stdext/Logger.h>

Extras g_extras;

Extras::Extras()
{
    // A new option needs both its field and a row here, or its key is rejected.
    m_options = {
        {"limitedPolling", {"Limited polling", &limitedPolling}},
        {"debugWalking", {"Debug walking", &debugWalking}},
        {"debugPredictiveWalking", {"Debug predictive walking", &debugPredictiveWalking}},
        {"debugPathfinding", {"Debug path finding", &debugPathfinding}},
        {"debugRender", {"Debug render", &debugRender}},
        {"debugProxy", {"Debug proxy", &debugProxy}},
        {"showPredictions", {"Show predictions", &showPredictions}},
        {"debugWidgets", {"Debug widgets", &debugWidgets}},
        {"disablePredictiveWalking", {"Disable predictive walking", &disablePredictiveWalking}},
    };
}

const Extras::Option* Extras::find(const std::string& key) const
{
    auto it = m_options.find(key);
    if (it == m_options.end()) {
        g_logger.fatal("Invalid extraOptions key:" + key);
        return nullptr;
    }
    // The map is not changed after construction, so this pointer lives as long as the object.
    return &it->second;
}

bool Extras::get(const std::string& key) const
{
    const Option* option = find(key);
    // An unknown key reads as false, just like an option that is off.
    return option && option->value->load();
}

void Extras::set(const std::string& key, bool value)
{
    if (const Option* option = find(key))
        option->value->store(value);
}

std::string Extras::getDescription(const std::string& key) const
{
    const Option* option = find(key);
    return option ? option->description : std::string();
}

std::vector<std::string> Extras::getAll() const
{
    std::vector<std::string> keys;
    keys.reserve(m_options.size());
    // Key order, not row order: debugPathfinding comes before debugPredictiveWalking.
    for (const auto& [key, option] : m_options)
        keys.push_back(key);
    return keys;
}
