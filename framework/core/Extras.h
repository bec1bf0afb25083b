#pragma once

// Named boolean debug and tuning options (g_extras). Scripts list, read and set them by key; native
// code reads the fields directly. An unknown key is a fatal error.
// Thread: set on the logic thread, read anywhere (each option is an atomic bool).
#include <atomic>
#include <map>
#include <string>
#include <vector>

class Extras
{
public:
    Extras();
    Extras(const Extras&) = delete;
    Extras& operator=(const Extras&) = delete;

    bool get(const std::string& key) const;
    void set(const std::string& key, bool value);
    std::string getDescription(const std::string& key) const;
    // Every key, sorted.
    std::vector<std::string> getAll() const;

    std::atomic<bool> limitedPolling{true};
    std::atomic<bool> debugWalking{false};
    std::atomic<bool> debugPredictiveWalking{false};
    std::atomic<bool> debugPathfinding{false};
    std::atomic<bool> debugRender{false};
    std::atomic<bool> debugProxy{false};
    std::atomic<bool> showPredictions{false};
    std::atomic<bool> debugWidgets{false};
    std::atomic<bool> disablePredictiveWalking{false};

private:
    struct Option
    {
        std::string description;
        std::atomic<bool>* value;
    };
    // Null for an unknown key, after the fatal report.
    const Option* find(const std::string& key) const;

    std::map<std::string, Option> m_options;
};

extern Extras g_extras;
