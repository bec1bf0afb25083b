#pragma once

// Style words to the toolkit's enumerations: state conditions, "auto-focus", the alignment keys and
// the "anchors." keys. Pure functions, any thread. They never fail: an unknown word gives the neutral
// value (0, or Fw::InvalidState for a state).
#include <framework/ui/const.h>
#include <string>

namespace Fw {

// Lower-cased, then trimmed of white space at both ends.
WidgetState translateState(std::string state);
AutoFocusPolicy translateAutoFocusPolicy(std::string policy);
// Lower-cased, then every blank removed wherever it stands ("Top Left" reads "topleft"); tabs stay.
AlignmentFlag translateAlignment(std::string align);
AnchorEdge translateAnchorEdge(std::string anchorEdge);

} // namespace Fw
