// The extra information that marks synthetic input, so that the hook library
// never takes it for the user's: VelkanR's injected events, and the lock keys
// that older builds of Velkan echoed into their own desktop, still ignored so
// that such input is never mirrored back.
#pragma once

constexpr unsigned INJECTED_MARK = 249;
constexpr unsigned LOCAL_ECHO_MARK = 241;
