// Host-name rules that both sides of the socket layer apply alike.
#pragma once

namespace platform {

// True for "invalid" and any name under it ("unit.invalid", a trailing dot
// allowed), in any case: such names are reserved never to resolve, so a
// lookup can fail at once without asking a resolver.
bool IsUnderInvalidDomain(const char* host);

}  // namespace platform
