#pragma once

// Everything of the utility library in one include (prefer the single headers in widely included files).
#include <framework/stdext/any.h>
#include <framework/stdext/attributes.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/color.h>
#include <framework/stdext/demangle.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/net.h>
#include <framework/stdext/numeric.h>
#include <framework/stdext/packed_any.h>
#include <framework/stdext/packed_storage.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/shared_object.h>
#include <framework/stdext/size.h>
#include <framework/stdext/text.h>
#include <framework/stdext/timing.h>
#include <framework/stdext/types.h>
