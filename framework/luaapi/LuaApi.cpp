#include <framework/core/Application.h>

void Application::registerLuaFunctions() {}
