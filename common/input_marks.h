// The extra information that marks synthetic input, so that neither program nor
// the hook library mistakes it for the user's: VelkanR's injected events, and
// input marked as Velkan's own into its desktop.
#pragma once

constexpr unsigned INJECTED_MARK = 249;
constexpr unsigned LOCAL_ECHO_MARK = 241;
