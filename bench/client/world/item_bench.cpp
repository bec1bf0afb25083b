// Items as a map description makes them: Item::create (new item, setId's look-ups of the thing type
// and the item type) for 4096 items of a loaded .dat and ZUB file, beside constructing as many plain
// structs of the item's fields on the heap, each with its id and count; both sides then drop what they
// made. Also reported: sizeof(Item) and the allocations one item costs.
#include <bench/support/Allocations.h>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <client/data/ThingTypeManager.h>
#include <client/world/Item.h>
#include <filesystem>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <memory>
#include <physfs.h>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/ItemFiles.h>
#include <unistd.h>
#include <vector>
#include <support/WriteDirSandbox.h>

namespace {

constexpr int kItems = 4096;
constexpr uint16 kFirstId = 100;
constexpr uint16 kTypes = 500;

// The fields an item holds, Thing's included, as a plain aggregate: the same values and the same
// pointer to the rarely set ones (tooltip, shader, colour, items inside) that an item keeps.
struct PlainItem
{
    int32 x = 65535, y = 65535;
    int16 z = 255;
    bool marked = false, hidden = false;
    Color markedColor = Color::white;
    uint16 clientId = 0, serverId = 0, countOrSubType = 1;
    void* attributes = nullptr;
    uint8 attributeCount = 0;
    void* customAttributes = nullptr;
    uint8 customAttributeCount = 0;
    uint32 quickLootFlags = 0, rarityId = 0;
    void* extras = nullptr;
};

// 500 item types (every tenth stackable) with server ids from 1100, loaded through g_things.
class LoadedItems
{
public:
    LoadedItems()
        : m_root(std::filesystem::temp_directory_path() / ("velorix_bench_items_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root);
        PHYSFS_mount(m_root.c_str(), "/", 1);
        g_lua.init();
        datfile::use(860);
        g_things.init();
        std::vector<std::string> records, items;
        for (uint16 id = kFirstId; id < kFirstId + kTypes; ++id) {
            records.push_back(datfile::plain(id % 10 == 0 ? datfile::u8(5) : "", 1));
            items.push_back(zubfile::item(1, zubfile::serverId(id + 1000) + zubfile::clientId(id)));
        }
        writeFile(m_root / "items.dat", datfile::file(1, {.items = kFirstId + kTypes - 1}, records));
        writeFile(m_root / "items.zub", zubfile::file(zubfile::versionAttr(3, 57), items));
        m_ok = g_things.loadDat("/items.dat");
        g_things.loadZub("/items.zub");
        m_ok = m_ok && g_things.isZubLoaded();
    }
    ~LoadedItems()
    {
        g_things.terminate();
        g_lua.closeState();
        PHYSFS_unmount(m_root.c_str());
        std::filesystem::remove_all(m_root);
    }
    bool ok() const { return m_ok; }

private:
    // Shared with any other sandbox alive, so a data set an earlier benchmark keeps stays usable.
    WriteDirSandbox m_sandbox{"items"};
    std::filesystem::path m_root;
    bool m_ok = false;
};

void BM_ItemCreate(benchmark::State& state)
{
    LoadedItems loaded;
    if (!loaded.ok()) {
        state.SkipWithError("the item files did not load");
        return;
    }
    std::vector<int> ids(kItems), counts(kItems);
    for (int i = 0; i < kItems; ++i) {
        ids[i] = kFirstId + (i * 7) % kTypes;
        counts[i] = 1 + i % 100;
    }
    std::vector<ItemPtr> items(kItems);
    std::vector<std::unique_ptr<PlainItem>> plains(kItems);

    const auto subject = [&] {
        for (int i = 0; i < kItems; ++i)
            items[i] = Item::create(ids[i], counts[i]);
        benchmark::DoNotOptimize(items.data());
        for (auto& item : items)
            item = nullptr;
    };
    const auto yardstick = [&] {
        for (int i = 0; i < kItems; ++i) {
            plains[i] = std::make_unique<PlainItem>();
            plains[i]->clientId = static_cast<uint16>(ids[i]);
            plains[i]->countOrSubType = static_cast<uint16>(counts[i]);
        }
        benchmark::DoNotOptimize(plains.data());
        for (auto& plain : plains)
            plain.reset();
    };
    compare(state, subject, yardstick, 3.0);

    const uint64_t allocations = benchalloc::during([&] {
        for (int i = 0; i < kItems; ++i)
            items[i] = Item::create(ids[i], counts[i]);
    });
    if (items[10]->getServerId() != items[10]->getId() + 1000) state.SkipWithError("setId missed the item type");
    items.assign(kItems, nullptr);
    state.counters["allocations_per_item"] = double(allocations) / kItems;
    state.counters["sizeof_item"] = sizeof(Item);
    state.counters["sizeof_plain"] = sizeof(PlainItem);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ItemCreate)->Unit(benchmark::kMicrosecond);

} // namespace
