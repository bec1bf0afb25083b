#pragma once

// The framework's whole Lua API, registered in its fixed order into the open Lua state: the program hands
// it to the application's init, which calls it between opening the state and starting the relay proxy.
// Main thread, once per state.
namespace luaapi {

void registerFramework();

} // namespace luaapi
