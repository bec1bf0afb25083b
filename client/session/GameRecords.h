#pragma once

// The records of the store and imbuement messages. Plain values that a parser builds and hands to
// scripts as tables; the push runs only on the thread that owns the Lua state. An imbuement's sources
// share their items, so a record may be copied freely.
#include <client/declarations.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

// One store category.
struct StoreCategoryRecord
{
    std::string name;
    std::string description;
    int32 state = 0;
    std::string icon;
    std::string parent; // empty for a top-level category
};

// One store offer, or one entry of the transaction history (id and state 0, the text as the name,
// the date as the description, the amount as the price).
struct StoreOfferRecord
{
    int32 id = 0;
    std::string name;
    std::string description;
    int32 price = 0;
    int32 state = 0;
    std::string icon;
};

// An item an imbuement needs, with its description.
struct ImbuementSource
{
    ItemPtr item;
    std::string description;
};

struct ImbuementRecord
{
    int32 id = 0;
    std::string name;
    std::string description;
    std::string group;
    int32 imageId = 0;
    int32 duration = 0;
    bool premiumOnly = false;
    std::vector<ImbuementSource> sources;
    int32 cost = 0;
    int32 successRate = 0;
    int32 protectionCost = 0;
};

// Tables keyed "name", "description", "state", "icon", "parent".
int luavalue_push(const StoreCategoryRecord& category);
// Tables keyed "id", "name", "description", "price", "state", "icon".
int luavalue_push(const StoreOfferRecord& offer);
// A table keyed by the record's field names; "sources" an array of {item = Item, description = text}.
int luavalue_push(const ImbuementRecord& imbuement);
