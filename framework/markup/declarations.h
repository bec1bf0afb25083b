#pragma once

// Forward declarations and shared pointer aliases of the markup layer.
#include <framework/stdext/shared_object.h>

class ZUMLNode;
class ZUMLDocument;
class ZUMLException;

using ZUMLNodePtr = stdext::shared_object_ptr<ZUMLNode>;
using ZUMLDocumentPtr = stdext::shared_object_ptr<ZUMLDocument>;
